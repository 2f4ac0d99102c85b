#!/usr/bin/env bash
# Audacity 3.2 as a real host: under a private Xvfb, driven through its scripting pipe (mod-script-pipe), it
# applies the plug-in at its construction values (2000 ms echoes on both sides, half wet) to a 48 kHz file with
# one impulse in a 44.1 kHz project; the exported echo must come 2000 ms after the impulse at 48 kHz.
#
# Audacity is started twice. On a start that finds plug-ins it has not registered, it runs a second process
# (`audacity --host PORT`) to check them; that process loads the enabled modules too, so its own copy of
# mod-script-pipe deletes and recreates the pipes under /tmp while the editor's copy waits in open() on the
# deleted ones, and a client then talks to nobody or to the checker. So the first start registers the plug-in
# with the scripting module disabled, and only the second start, which finds nothing new and runs no checker,
# enables it.
#
# The pipe has a fixed name under /tmp and the X server a display number, so everything runs in its own mount,
# network and process-id namespaces with a private /tmp and /proc; all it leaves is removed when it ends.
# Usage: audacity-echo.sh PLUGIN DRIVER_PY
set -euo pipefail
plugin=$1 driver=$2
# Exit status 3 from a run means Audacity did not do what it was told (it registered nothing, its pipe stayed
# silent, a command did not finish): the run is made once more from a fresh start, and both are reported. A
# wrong result (status 1) is not tried again.
host_failed=3
if [ "${FERROX_AUDACITY_INSIDE:-}" != 1 ]; then
  # Outside /tmp, which the private mount covers.
  scratch=$(mktemp -d /var/tmp/ferrox-audacity.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  # A new process-id namespace too: whatever Audacity leaves running ends with the script.
  # Without root, a user namespace in which this user is root makes the mounts possible.
  userns=()
  [ "$(id -u)" -eq 0 ] || userns=(--user --map-root-user)
  for try in 1 2; do
    rm -rf "$scratch" && mkdir -p "$scratch"
    echo "audacity-echo: try $try"
    status=0
    FERROX_AUDACITY_INSIDE=1 SCRATCH=$scratch unshare "${userns[@]}" --mount --net --pid --fork --mount-proc \
      --propagation private bash "$0" "$@" || status=$?
    [ "$status" -eq "$host_failed" ] || break
    echo "audacity-echo: try $try: Audacity did not do what it was told"
  done
  [ "$status" -ne "$host_failed" ] || status=1
  exit "$status"
fi

ip link set lo up # Audacity 3.2 talks to its plug-in checker over loopback
mkdir -p "$SCRATCH/tmp" "$SCRATCH/vst" "$SCRATCH/home/.config/audacity" "$SCRATCH/audacity-temp"
# The build, the sources and the working folder may themselves live under /tmp: copy what the test needs and
# leave the folder before the private /tmp covers them.
cd "$SCRATCH"
cp "$plugin" "$SCRATCH/vst/Ferrox.so"
cp "$driver" "$SCRATCH/drive-audacity.py"
driver=$SCRATCH/drive-audacity.py
mount --bind "$SCRATCH/tmp" /tmp
export HOME=$SCRATCH/home XDG_CONFIG_HOME=$SCRATCH/home/.config XDG_DATA_HOME=$SCRATCH/home/.local/share
export XDG_CACHE_HOME=$SCRATCH/home/.cache VST_PATH=$SCRATCH/vst DISPLAY=:7
config=$XDG_CONFIG_HOME/audacity/audacity.cfg
registry=$XDG_CONFIG_HOME/audacity/pluginregistry.cfg
module=/usr/lib/audacity/modules/mod-script-pipe.so
# A configuration of an older version than the running one has its GUI settings reset on start, the welcome
# dialog's switch among them; so it names the installed version. The dialog does not stop scripting, but it
# would cover the window in a failure's screenshot.
version=$(dpkg-query -W -f='${Version}' audacity | sed -E 's/^([0-9]+:)?([0-9]+)\.([0-9]+)\.([0-9]+).*/\2 \3 \4/')
read -r major minor micro <<<"$version"

# $1: 1 enables the scripting module, 0 disables it. The module is taken as known only when its date matches
# the one recorded for it.
write_config() {
  cat >"$config" <<CFG
PrefsVersion=1.1.1r1
[Version]
Major=$major
Minor=$minor
Micro=$micro
[Directories]
TempDir=$SCRATCH/audacity-temp
[GUI]
ShowSplashScreen=0
[Update]
DefaultUpdatesChecking=0
[Module]
mod-script-pipe=$1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
CFG
}

checker_running() { pgrep -f -- 'audacity --host' >/dev/null; }

say() { echo "audacity-echo: $*"; }

Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >"$SCRATCH/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done

status=0
# First start: registers the plug-in. Done when the registry names it and no checker runs.
write_config 0
audacity >"$SCRATCH/audacity-first.log" 2>&1 &
first=$!
registered=0
for _ in $(seq 1200); do # 120 s for a loaded machine
  # Audacity replaces the registry file by renaming, so it can be missing for a moment.
  if grep -q "^Path=$SCRATCH/vst/Ferrox.so" "$registry" 2>/dev/null && ! checker_running; then
    registered=1
    break
  fi
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
if [ "$registered" != 1 ]; then
  say "FAIL: the first start of Audacity did not register Ferrox.so"
  import -window root "$SCRATCH/first-start.png" 2>/dev/null || true
  { [ -f "$registry" ] && grep -n -A8 Ferrox "$registry" | head -20; } || true
  status=$host_failed
else
  grep -q '^Valid=1' <(grep -A10 "^Path=$SCRATCH/vst/Ferrox.so" "$registry") ||
    { say "FAIL: Audacity registered Ferrox.so as not valid"; status=1; }
fi
kill "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true

if [ "$status" -eq 0 ]; then
  # Second start. Any unsaved project of the stopped first start goes, so none can be offered for recovery.
  rm -rf "$SCRATCH/audacity-temp" && mkdir "$SCRATCH/audacity-temp"
  write_config 1
  audacity >"$SCRATCH/audacity.log" 2>&1 &
  audacity=$!
  # For the failure message only: whether a checker ran while the pipe was in use.
  (while kill -0 "$audacity" 2>/dev/null; do checker_running && touch "$SCRATCH/checker-ran"; sleep 0.2; done) &
  watcher=$!
  python3 "$driver" /tmp "$SCRATCH" || status=$?
  kill "$audacity" "$watcher" 2>/dev/null || true
  [ ! -e "$SCRATCH/checker-ran" ] || say "a plug-in checker ran during the second start"
  [ "$status" -eq 0 ] || tail -20 "$SCRATCH/audacity.log"
fi
kill "$xvfb" 2>/dev/null || true
wait 2>/dev/null || true
if [ "$status" -ne 0 ] && [ -n "${FERROX_AUDACITY_KEEP:-}" ]; then
  mkdir -p "$FERROX_AUDACITY_KEEP"
  cp "$SCRATCH"/*.log "$SCRATCH"/*.png "$XDG_CONFIG_HOME"/audacity/*.cfg "$FERROX_AUDACITY_KEEP"/ 2>/dev/null || true
fi
exit "$status"
