#!/usr/bin/env bash
# Installs the Debian packages Ferrox needs (run as root or with sudo).
# Usage: install-deps.sh [--build | --test]
#   --build (the default): what building the plug-in (VST and LV2, with the editor) and the renderer needs.
#   --test: those and the test hosts and tools, the sanitizer compiler and the benchmarks' libraries and peers.
set -euo pipefail

# Compiler and build tools; libsndfile for the renderer; X11 and Cairo for the editor; Cairo, FreeType and the
# DejaVu fonts for the artwork drawn at build time; the LV2 headers for the bundle; the D-Bus headers for the
# file dialogs' desktop-portal client (libdbus itself is opened at run time); file, which cpack reads the
# installed files' kinds with when it builds the Debian package; dpf-source for its permissively licensed CLAP
# headers and C rendition of the VST3 interfaces (only those headers are used).
build_packages=(
  build-essential cmake pkg-config file
  libsndfile1-dev
  libx11-dev libcairo2-dev
  libfreetype-dev fonts-dejavu-core
  lv2-dev
  libdbus-1-dev
  dpf-source
)

# GoogleTest and Google Benchmark; the Xvfb display and the tools that play and photograph the editor; clang for
# the sanitizer and fuzzer builds, clang-format for the format check; the real hosts (Ardour 7, Audacity with
# python3 and the namespace tools its test runs in, jalv on a JACK server, the lilv and sord tools, Qtractor for
# its plug-in scanner) and the plug-ins the benchmarks compare with; a D-Bus daemon for the portal tests;
# zenity, the file dialog the panel's LOAD and SAVE open when there is no desktop portal; lintian for the
# package check.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils xdotool imagemagick
  clang libclang-rt-14-dev clang-format
  ardour lsp-plugins-vst dragonfly-reverb-vst
  audacity python3 iproute2 util-linux procps
  liblilv-dev lilv-utils sordi
  jalv jackd2
  qtractor
  dbus-daemon
  zenity
  lintian
)

packages=("${build_packages[@]}")
case "${1:---build}" in
  --build) ;;
  --test) packages+=("${test_packages[@]}") ;;
  *)
    echo "install-deps.sh: unknown option '$1' (use --build or --test)" >&2
    exit 2
    ;;
esac

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
