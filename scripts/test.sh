#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test: unit, integration, Xvfb and Ardour.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)"
cd "$build"
# Plug-in instances write their settings store; keep the tests' writes out of the user's own configuration.
export XDG_CONFIG_HOME="$build/test-config"
rm -rf "$XDG_CONFIG_HOME"
mkdir -p "$XDG_CONFIG_HOME"
ctest --output-on-failure -j"$(nproc)" --timeout 900
