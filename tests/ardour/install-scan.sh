#!/usr/bin/env bash
# Installs the build with `cmake --install` under /usr/local, as a user would, and checks that Ardour 7 finds
# the plug-in there on its own search path (no LXVST_PATH), and the VST3 bundle where the build has one (no
# VST3_PATH), then removes everything it installed and puts back any files it had to move aside.
# Usage: install-scan.sh BUILD_DIR LIST_PLUGINS_LUA ARDOUR_LUA ARDOUR_LIB_DIR ARDOUR_VST_SCANNER [ARDOUR_VST3_SCANNER]
set -euo pipefail
build=$1 list_lua=$2 ardour_lua=$3 ardour_lib=$4 scanner=$5 scanner3=${6:-}
prefix=/usr/local
plugin=$prefix/lib/vst/Ferrox.so
renderer=$prefix/bin/ferrox-render
bundle=$prefix/lib/vst3/Ferrox.vst3

# Two runs on one machine (two build folders tested at once) would move each other's files aside and remove
# each other's install; the second waits for the first.
exec 9>>"${TMPDIR:-/tmp}/ferrox-install-scan.lock"
flock -w 240 9 || { echo "FAIL: another install-scan.sh kept $prefix busy for four minutes"; exit 1; }

scratch=$(mktemp -d)
# What the install puts where, from an install into a scratch prefix first: every file of it that is already
# under the prefix is moved aside, and the cleanup removes every file the install wrote and every folder it
# made, then puts back what it moved aside.
cmake --install "$build" --prefix "$scratch/probe" >"$scratch/probe.log" || { cat "$scratch/probe.log"; exit 1; }
mapfile -t installed < <(cd "$scratch/probe" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
mapfile -t made < <(cd "$scratch/probe" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r |
  while IFS= read -r d; do [ -d "$prefix/$d" ] || echo "$d"; done)
cleanup() {
  for f in "${installed[@]}"; do
    rm -f "$prefix/$f"
    if [ -e "$scratch/aside/$f" ] || [ -L "$scratch/aside/$f" ]; then mv "$scratch/aside/$f" "$prefix/$f"; fi
  done
  for d in "${made[@]}"; do rmdir "$prefix/$d" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
for f in "${installed[@]}"; do
  if [ -e "$prefix/$f" ] || [ -L "$prefix/$f" ]; then
    mkdir -p "$scratch/aside/$(dirname "$f")"
    mv "$prefix/$f" "$scratch/aside/$f"
  fi
done

cmake --install "$build" --prefix "$prefix"
[ -f "$plugin" ] || { echo "FAIL: cmake --install left no $plugin"; exit 1; }
[ -x "$renderer" ] || { echo "FAIL: cmake --install left no $renderer"; exit 1; }

# Ardour's own folders, empty, and nothing pointing it elsewhere.
unset LXVST_PATH VST_PATH VST3_PATH
export XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
# Ardour rescans a plug-in newer than its cache entry; the entry written now must count as current.
touch -d '-10 seconds' "$plugin"
# The scan Ardour runs for each file it finds on its search path.
LD_LIBRARY_PATH=$ardour_lib timeout 60 "$scanner" -f "$plugin"
if [ -n "$scanner3" ]; then
  [ -f "$bundle/Contents/x86_64-linux/Ferrox.so" ] || { echo "FAIL: cmake --install left no $bundle"; exit 1; }
  find "$bundle" -exec touch -d '-10 seconds' {} +
  LD_LIBRARY_PATH=$ardour_lib timeout 60 "$scanner3" -f "$bundle"
fi
# A listing takes a few seconds; one that hangs or ends without its last line is made once more.
out=$(timeout 90 "$ardour_lua" "$list_lua" 2>&1 || true)
if ! echo "$out" | grep -q '^OK: listed'; then
  echo "install-scan: try 1 of the listing did not finish; once more"
  echo "$out" | tail -5
  out=$(timeout 90 "$ardour_lua" "$list_lua" 2>&1 || true)
fi
echo "$out" | grep -E '^(SEARCH|PLUGIN|OK|ERROR)' || true
echo "$out" | grep -q '^OK: listed' || { echo "FAIL: Ardour did not list its plug-ins"; exit 1; }
echo "$out" | grep -q "^SEARCH .*$prefix/lib/vst" || { echo "FAIL: $prefix/lib/vst is not on Ardour's path"; exit 1; }
echo "$out" | grep -qx "PLUGIN Ferrox $plugin" || { echo "FAIL: Ardour does not list Ferrox from $plugin"; exit 1; }
if [ -n "$scanner3" ]; then
  echo "$out" | grep -q "^PLUGIN3 Ferrox $bundle" || { echo "FAIL: Ardour does not list the VST3 Ferrox from $bundle"; exit 1; }
  echo "PASS: Ardour 7 lists the VST3 Ferrox from $bundle with no VST3_PATH set"
fi
echo "PASS: Ardour 7 lists Ferrox from $plugin with no LXVST_PATH set"
