#!/usr/bin/env bash
# Audacity 3.2 as a real host: under a private Xvfb, driven through its scripting pipe (mod-script-pipe), it
# applies the plug-in at its construction values (2000 ms echoes on both sides, half wet) to a 48 kHz file with
# one impulse in a 44.1 kHz project; the exported echo must come 2000 ms after the impulse at 48 kHz.
# The pipe has a fixed name under /tmp and the X server a display number, so everything runs in its own mount
# and network namespaces with a private /tmp; all it leaves is removed when it ends.
# Usage: audacity-echo.sh PLUGIN DRIVER_PY
set -euo pipefail
plugin=$1 driver=$2
if [ "${FERROX_AUDACITY_INSIDE:-}" != 1 ]; then
  # Outside /tmp, which the private mount covers.
  scratch=$(mktemp -d /var/tmp/ferrox-audacity.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  # A new process-id namespace too: whatever Audacity leaves running ends with the script.
  FERROX_AUDACITY_INSIDE=1 SCRATCH=$scratch unshare --mount --net --pid --fork --propagation private \
    bash "$0" "$@"
  exit $?
fi

ip link set lo up # Audacity 3.2 talks to its plug-in scanner over loopback
mkdir -p "$SCRATCH/tmp" "$SCRATCH/vst" "$SCRATCH/home/.config/audacity" "$SCRATCH/audacity-temp"
mount --bind "$SCRATCH/tmp" /tmp
cp "$plugin" "$SCRATCH/vst/Ferrox.so"
export HOME=$SCRATCH/home XDG_CONFIG_HOME=$SCRATCH/home/.config XDG_DATA_HOME=$SCRATCH/home/.local/share
export XDG_CACHE_HOME=$SCRATCH/home/.cache VST_PATH=$SCRATCH/vst
module=/usr/lib/audacity/modules/mod-script-pipe.so
# The scripting module is enabled only when its date matches the one recorded for it.
cat > "$XDG_CONFIG_HOME/audacity/audacity.cfg" <<CFG
PrefsVersion=1.1.1r1
[Directories]
TempDir=$SCRATCH/audacity-temp
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
CFG

Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >"$SCRATCH/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
DISPLAY=:7 audacity >"$SCRATCH/audacity.log" 2>&1 &
audacity=$!
status=0
python3 "$driver" /tmp "$SCRATCH" || status=$?
kill "$audacity" "$xvfb" 2>/dev/null || true
wait 2>/dev/null || true
[ "$status" -eq 0 ] || tail -20 "$SCRATCH/audacity.log"
exit "$status"
