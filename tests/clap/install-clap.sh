#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts Ferrox.clap under lib/clap, exporting clap_entry alone, and the
# Debian package carries it under /usr/lib/clap.   install-clap.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
clap=$scratch/prefix/lib/clap/Ferrox.clap
[ -f "$clap" ] || fail "Ferrox.clap is not installed in lib/clap"
exported=$(nm -D --defined-only "$clap" | awk '{print $3}')
[ "$exported" = clap_entry ] || fail "Ferrox.clap exports: $exported"
[ -f "$scratch/prefix/lib/vst/Ferrox.so" ] || fail "the VST module is no longer installed in lib/vst"

(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
contents=$(dpkg-deb -c "$scratch"/package/*.deb)
grep -q '\./usr/lib/clap/Ferrox\.clap$' <<<"$contents" || fail "the package lacks /usr/lib/clap/Ferrox.clap"
echo "PASS: Ferrox.clap installs under lib/clap and the package carries it under /usr/lib/clap"
