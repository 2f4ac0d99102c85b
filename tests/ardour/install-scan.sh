#!/usr/bin/env bash
# Installs the build with `cmake --install` under /usr/local, as a user would, and checks that Ardour 7 finds
# the plug-in there on its own search path (no LXVST_PATH), then removes what it installed and puts back any
# files it had to move aside.
# Usage: install-scan.sh BUILD_DIR LIST_PLUGINS_LUA ARDOUR_LUA ARDOUR_LIB_DIR ARDOUR_VST_SCANNER
set -euo pipefail
build=$1 list_lua=$2 ardour_lua=$3 ardour_lib=$4 scanner=$5
prefix=/usr/local
plugin=$prefix/lib/vst/Ferrox.so
renderer=$prefix/bin/ferrox-render

# Two runs on one machine (two build folders tested at once) would move each other's files aside and remove
# each other's install; the second waits for the first.
exec 9>>"${TMPDIR:-/tmp}/ferrox-install-scan.lock"
flock -w 240 9 || { echo "FAIL: another install-scan.sh kept $prefix busy for four minutes"; exit 1; }

scratch=$(mktemp -d)
created_vst_dir=0
[ -d "$prefix/lib/vst" ] || created_vst_dir=1
for f in "$plugin" "$renderer"; do
  if [ -e "$f" ]; then
    mkdir -p "$scratch/aside"
    mv "$f" "$scratch/aside/$(basename "$f")"
  fi
done
cleanup() {
  rm -f "$plugin" "$renderer"
  [ "$created_vst_dir" -eq 0 ] || rmdir "$prefix/lib/vst" 2>/dev/null || true
  [ ! -e "$scratch/aside/Ferrox.so" ] || mv "$scratch/aside/Ferrox.so" "$plugin"
  [ ! -e "$scratch/aside/ferrox-render" ] || mv "$scratch/aside/ferrox-render" "$renderer"
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

cmake --install "$build" --prefix "$prefix"
[ -f "$plugin" ] || { echo "FAIL: cmake --install left no $plugin"; exit 1; }
[ -x "$renderer" ] || { echo "FAIL: cmake --install left no $renderer"; exit 1; }

# Ardour's own folders, empty, and nothing pointing it elsewhere.
unset LXVST_PATH VST_PATH
export XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
# Ardour rescans a plug-in newer than its cache entry; the entry written now must count as current.
touch -d '-10 seconds' "$plugin"
# The scan Ardour runs for each file it finds on its search path.
LD_LIBRARY_PATH=$ardour_lib timeout 60 "$scanner" -f "$plugin"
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
echo "PASS: Ardour 7 lists Ferrox from $plugin with no LXVST_PATH set"
