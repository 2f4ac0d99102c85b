#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts Ferrox.vst3 under lib/vst3 (the module for this architecture and
# moduleinfo.json), the module exports its three entry points and nothing else, and the Debian package
# carries the same bundle under /usr/lib/vst3, stripped.
#   install-bundle.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
bundle=$scratch/prefix/lib/vst3/Ferrox.vst3
module=$bundle/Contents/x86_64-linux/Ferrox.so
[ -f "$module" ] || fail "Contents/x86_64-linux/Ferrox.so is not installed in lib/vst3/Ferrox.vst3"
[ -f "$bundle/Contents/moduleinfo.json" ] || fail "Contents/moduleinfo.json is not installed in lib/vst3/Ferrox.vst3"
[ -f "$scratch/prefix/lib/vst/Ferrox.so" ] || fail "the VST 2.4 module is no longer installed in lib/vst"
python3 -c 'import json, sys; info = json.load(open(sys.argv[1])); assert info["Classes"][0]["Name"] == "Ferrox"' \
  "$bundle/Contents/moduleinfo.json" || fail "moduleinfo.json does not read as JSON naming Ferrox"

exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | tr '\n' ' ')
[ "$exported" = "GetPluginFactory ModuleEntry ModuleExit " ] || fail "the module exports: $exported"

(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
deb=("$scratch"/package/*.deb)
contents=$(dpkg-deb -c "${deb[0]}")
for f in Contents/x86_64-linux/Ferrox.so Contents/moduleinfo.json; do
  grep -q "\./usr/lib/vst3/Ferrox.vst3/$f\$" <<<"$contents" || fail "the package lacks /usr/lib/vst3/Ferrox.vst3/$f"
done
dpkg-deb -x "${deb[0]}" "$scratch/root"
file -b "$scratch/root/usr/lib/vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so" | grep -q ', stripped' ||
  fail "the packaged VST3 module is not stripped"
echo "PASS: Ferrox.vst3 installs under lib/vst3 and the package carries it under /usr/lib/vst3"
