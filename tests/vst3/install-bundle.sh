#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts Ferrox.vst3 under lib/vst3 (the module for this architecture and
# moduleinfo.json), the module exports its three entry points and nothing else, and the Debian package
# carries the same bundle under /usr/lib/vst3, stripped.
#   install-bundle.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/../common/install-check.sh"
build=$1

install_into_scratch "$build"
bundle=$scratch/prefix/lib/vst3/Ferrox.vst3
module=$bundle/Contents/x86_64-linux/Ferrox.so
[ -f "$module" ] || fail "Contents/x86_64-linux/Ferrox.so is not installed in lib/vst3/Ferrox.vst3"
[ -f "$bundle/Contents/moduleinfo.json" ] || fail "Contents/moduleinfo.json is not installed in lib/vst3/Ferrox.vst3"
check_vst_module_installed
python3 -c 'import json, sys; info = json.load(open(sys.argv[1])); assert info["Classes"][0]["Name"] == "Ferrox"' \
  "$bundle/Contents/moduleinfo.json" || fail "moduleinfo.json does not read as JSON naming Ferrox"

exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | tr '\n' ' ')
[ "$exported" = "GetPluginFactory ModuleEntry ModuleExit " ] || fail "the module exports: $exported"

package_into_scratch "$build"
deb=("$scratch"/package/*.deb)
contents=$(dpkg-deb -c "${deb[0]}")
for f in Contents/x86_64-linux/Ferrox.so Contents/moduleinfo.json; do
  grep -q "\./usr/lib/vst3/Ferrox.vst3/$f\$" <<<"$contents" || fail "the package lacks /usr/lib/vst3/Ferrox.vst3/$f"
done
dpkg-deb -x "${deb[0]}" "$scratch/root"
file -b "$scratch/root/usr/lib/vst3/Ferrox.vst3/Contents/x86_64-linux/Ferrox.so" | grep -q ', stripped' ||
  fail "the packaged VST3 module is not stripped"
echo "PASS: Ferrox.vst3 installs under lib/vst3 and the package carries it under /usr/lib/vst3"
