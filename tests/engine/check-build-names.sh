#!/usr/bin/env bash
# Lists the global and weak names an engine build's objects define outside that build's inline namespace
# (engine/Target.h); fails when there is any. Argument: the objects, separated by ';' (as CMake lists them).
set -euo pipefail
IFS=';' read -r -a objects <<<"$1"
[[ ${#objects[@]} -gt 0 ]] || { echo "no objects given" >&2; exit 2; }
stray=$(nm -C --defined-only "${objects[@]}" | awk '$2 ~ /^[A-Z]$/' | grep -v '::avx2::' || true)
if [[ -n $stray ]]; then
    echo "names of the AVX2 build outside its namespace:"
    echo "$stray"
    exit 1
fi
echo "${#objects[@]} objects checked"
