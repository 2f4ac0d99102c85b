#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts Ferrox.lv2 under lib/lv2, where lilv finds it with its presets,
# and the Debian package carries the same bundle under /usr/lib/lv2.
#   install-bundle.sh BUILD_DIR LV2LS LV2INFO
source "$(dirname "${BASH_SOURCE[0]}")/../common/install-check.sh"
build=$1
lv2ls=$2
lv2info=$3

install_into_scratch "$build"
bundle=$scratch/prefix/lib/lv2/Ferrox.lv2
for f in manifest.ttl Ferrox.ttl presets.ttl Ferrox_dsp.so; do
  [ -f "$bundle/$f" ] || fail "$f is not installed in lib/lv2/Ferrox.lv2"
done
check_vst_module_installed

listed=$(LV2_PATH=$scratch/prefix/lib/lv2 "$lv2ls")
[ "$listed" = "urn:vesk-sonics:ferrox" ] || fail "lv2ls on the installed prefix lists: $listed"
info=$(LV2_PATH=$scratch/prefix/lib/lv2 "$lv2info" urn:vesk-sonics:ferrox)
grep -q "Binary:            file://$bundle/Ferrox_dsp.so" <<<"$info" || fail "lv2info names another binary: $info"
presets=$(awk '/^\tPresets:/{on=1; next} /^\t[A-Z]/{on=0} on && /^\t         /{n++} END{print n+0}' <<<"$info")
[ "$presets" = 61 ] || fail "the installed bundle lists $presets presets"

package_into_scratch "$build"
contents=$(dpkg-deb -c "$scratch"/package/*.deb)
for f in manifest.ttl Ferrox.ttl presets.ttl Ferrox_dsp.so; do
  grep -q "\./usr/lib/lv2/Ferrox.lv2/$f\$" <<<"$contents" || fail "the package lacks /usr/lib/lv2/Ferrox.lv2/$f"
done
echo "PASS: Ferrox.lv2 installs under lib/lv2 and the package carries it under /usr/lib/lv2"
