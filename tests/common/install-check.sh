# shellcheck shell=bash
# What the install and package checks share, sourced by each: a scratch directory removed on exit, fail, and
# the steps they take (install into a scratch prefix, make the Debian package).
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# `cmake --install` of BUILD_DIR into $scratch/prefix.
install_into_scratch() {
  cmake --install "$1" --prefix "$scratch/prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
}

# The VST 2.4 module stays installed in lib/vst beside the other formats.
check_vst_module_installed() {
  [ -f "$scratch/prefix/lib/vst/Ferrox.so" ] || fail "the VST 2.4 module is no longer installed in lib/vst"
}

# The Debian package of BUILD_DIR, made into $scratch/package.
package_into_scratch() {
  (cd "$1" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
}
