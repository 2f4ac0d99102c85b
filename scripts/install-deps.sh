#!/usr/bin/env bash
# Installs the Debian packages Ferrox needs to build, test and benchmark (run as root or with sudo).
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libsndfile1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libcairo2-dev
  xvfb x11-utils xdotool imagemagick fonts-dejavu-core
  clang libclang-rt-14-dev clang-format
  ardour lsp-plugins-vst dragonfly-reverb-vst
  audacity python3 iproute2 util-linux procps
  libfreetype-dev
  lv2-dev liblilv-dev lilv-utils sordi
  jalv jackd2
  libdbus-1-dev dbus-daemon
  # test: Qtractor's VST scanner (qtractor_plugin_scan) checks what a scanning host reads from the plug-in
  qtractor
)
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
