#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts Ferrox.clap under lib/clap, exporting clap_entry alone, and the
# Debian package carries it under /usr/lib/clap.   install-clap.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/../common/install-check.sh"
build=$1

install_into_scratch "$build"
clap=$scratch/prefix/lib/clap/Ferrox.clap
[ -f "$clap" ] || fail "Ferrox.clap is not installed in lib/clap"
exported=$(nm -D --defined-only "$clap" | awk '{print $3}')
[ "$exported" = clap_entry ] || fail "Ferrox.clap exports: $exported"
check_vst_module_installed

package_into_scratch "$build"
contents=$(dpkg-deb -c "$scratch"/package/*.deb)
grep -q '\./usr/lib/clap/Ferrox\.clap$' <<<"$contents" || fail "the package lacks /usr/lib/clap/Ferrox.clap"
echo "PASS: Ferrox.clap installs under lib/clap and the package carries it under /usr/lib/clap"
