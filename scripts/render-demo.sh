#!/usr/bin/env bash
# Installs what building needs (no test host or DAW), builds the plug-in and the renderer, and renders the
# built-in demo through Ferrox.
# Usage: bash scripts/render-demo.sh [OUT.wav]   (default: ferrox-demo.wav in the current folder)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
out="${1:-ferrox-demo.wav}"

bash "$root/scripts/install-deps.sh" --build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target Ferrox ferrox-render
# The default demo file is made anew on every run; a file named on the command line is never replaced.
overwrite=()
[ $# -gt 0 ] || overwrite=(--overwrite)
"$build/tools/ferrox-render" "${overwrite[@]}" --demo "$out"
echo "plug-in: $build/effect/Ferrox.so"
echo "listen:  $out"
