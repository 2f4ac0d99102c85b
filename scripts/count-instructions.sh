#!/usr/bin/env bash
# Instructions per stereo sample of the plug-in in the benchmarks' set-ups, counted by valgrind's callgrind
# (exact and unaffected by other load, unlike timings on a shared machine): host_count runs each set-up for
# 0.5 s and for 2.5 s of audio and the difference is divided by the extra samples, which removes loading and
# set-up. Usage: count-instructions.sh [PLUGIN.so] [HOST_COUNT]; defaults are this build tree's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
plugin="${1:-$root/build/effect/Ferrox.so}"
driver="${2:-$root/build/bench/host/host_count}"
# The baseline build of the process loop: valgrind does not decode every AVX2 instruction the other one uses.
export FERROX_ENGINE_PATH=baseline
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$driver" "$plugin" "$1" "$2" "$3" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}
for setupAndBlock in "plain 512" "plain 16" "construction 512" "construction 16" "full 512" "full 16" \
  "program:55 512" "program:55 16" "program:25 512"; do
  read -r setup block <<<"$setupAndBlock"
  short=$(count "$setup" "$block" 0.5)
  long=$(count "$setup" "$block" 2.5)
  frames=$(((5 * 44100 / 2 / block) * block - (44100 / 2 / block) * block))
  printf '%-12s block %3d: %5d instructions per sample\n' "$setup" "$block" $(((long - short) / frames))
done
