#!/usr/bin/env bash
# Opens the Standalone QoEQ on a virtual display and photographs its editor: 100 %, 125 % and
# 200 %, bypassed, with the preset pop-over open and with a tooltip showing. The pictures are the
# editor alone, cut out of the window.
#
# Usage: scripts/screenshots.sh OUT_DIR [STANDALONE] [--docs FILE]
#   OUT_DIR     where the PNG files go (created)
#   STANDALONE  the built Standalone (default: build/QoEQ_artefacts/Release/Standalone/QoEQ)
#   --docs FILE also writes the 100 % picture, stripped and compressed, for the README
#
# Needs Xvfb, xdotool, xwd and ImageMagick (scripts/install-deps.sh installs them). Each shot runs
# the app in a scratch HOME, so the real settings, presets and scale file are never touched; the
# scale is chosen through that HOME's ui-scale.txt, exactly as a user's last size would be.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:?usage: scripts/screenshots.sh OUT_DIR [STANDALONE] [--docs FILE]}"
shift
app="build/QoEQ_artefacts/Release/Standalone/QoEQ"
docs=""
while (($#)); do
  case "$1" in
    --docs) docs="$2"; shift 2 ;;
    *) app="$1"; shift ;;
  esac
done
[ -x "$app" ] || { echo "no Standalone at $app: build the QoEQ_Standalone target first" >&2; exit 1; }
convert=/usr/bin/convert # ImageMagick's; a same-named stand-in may sit earlier on PATH
for tool in Xvfb xdotool xwd "$convert"; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"
app="$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
[ -z "$docs" ] || docs="$(mkdir -p "$(dirname "$docs")" && cd "$(dirname "$docs")" && pwd)/$(basename "$docs")"

# Polls of at most 10 s, in steps of 0.1 s.
tries=100
step=0.1

scratch="$(mktemp -d)"
xvfb=""
app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

source scripts/virtual-display.sh
start_virtual_display "$scratch"

# pixel FILE X Y: the colour of one pixel as RRGGBB.
pixel() { "$convert" "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }

# place WINDOW: reads the window's position and size (WX, WY, WWIDTH, WHEIGHT) and where the
# editor (ew x eh) sits in it (ex, ey). The window is the editor inside an even border, with the
# title bar and any notice (the muted-input bar) above it: the editor sits at the bottom, as far
# from the bottom edge as from the sides. Read afresh each time, since a notice may come later.
place() {
  WWIDTH=0 WHEIGHT=0
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/W&/p')"
  ex=$(((WWIDTH - ew) / 2))
  ey=$((WHEIGHT - ex - eh))
}

# settle WINDOW: waits until the window holds the editor, shows its header where place puts it,
# and two captures a step apart are the same (first paint done, pop-overs and tooltips in place);
# leaves the last capture in $scratch/settled.xwd.
settle() {
  local last="" now
  for _ in $(seq $tries); do
    place "$1"
    if ((ex >= 0 && ey >= 0)); then
      xwd -id "$1" -silent >"$scratch/capture.xwd"
      now="$(md5sum <"$scratch/capture.xwd")"
      if [ "$now" = "$last" ] && [ "$(pixel "$scratch/capture.xwd" "$ex" "$ey")" = A0B8D9 ]; then
        mv "$scratch/capture.xwd" "$scratch/settled.xwd"
        return 0
      fi
      last="$now"
    fi
    sleep $step
  done
  echo "$name: the editor did not settle in a ${WWIDTH}x$WHEIGHT window" >&2
  return 1
}

# shot NAME SCALE [ACTION...]: starts the app at SCALE, runs the actions on the editor, saves
# OUT_DIR/NAME.png. Actions: "click X Y" and "hover X Y" in design units of the 640 x 496 editor,
# "key KEYS" with xdotool's key names, space-separated ("Tab Tab Up"), sent to the window,
# "wait SECONDS" for the editor's own delays (the tooltip's 350 ms, the header's 600 ms refresh).
shot() {
  local name="$1" scale="$2"
  shift 2
  local home="$scratch/$name"
  mkdir -p "$home/.config/Qo Audio/QoEQ"
  printf '%s' "$scale" >"$home/.config/Qo Audio/QoEQ/ui-scale.txt"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >"$scratch/$name.log" 2>&1 &
  app_pid=$!

  local WX=0 WY=0 WWIDTH=0 WHEIGHT=0 ew eh ex=0 ey=0 window=""
  ew=$(awk -v s="$scale" 'BEGIN { printf "%d", 640 * s + 0.5 }')
  eh=$(awk -v s="$scale" 'BEGIN { printf "%d", 496 * s + 0.5 }')
  for _ in $(seq $tries); do
    window="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -1)" && [ -n "$window" ] && break
    sleep $step
  done
  [ -n "$window" ] || { echo "$name: no window appeared" >&2; cat "$scratch/$name.log" >&2; exit 1; }
  settle "$window"

  while (($#)); do
    case "$1" in
      click|hover)
        local px py
        px=$(awk -v x="$2" -v s="$scale" -v o="$((WX + ex))" 'BEGIN { printf "%d", o + x * s }')
        py=$(awk -v y="$3" -v s="$scale" -v o="$((WY + ey))" 'BEGIN { printf "%d", o + y * s }')
        xdotool mousemove "$px" "$py"
        [ "$1" = hover ] || xdotool click 1
        shift 3 ;;
      key)
        # shellcheck disable=SC2086 # one argument per key
        xdotool key --delay 60 $2
        shift 2 ;;
      wait) sleep "$2"; shift 2 ;;
      *) echo "unknown action $1" >&2; exit 1 ;;
    esac
  done
  settle "$window"

  "$convert" "$scratch/settled.xwd" -crop "${ew}x${eh}+${ex}+${ey}" +repage "$out/$name.png"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "$out/$name.png (${ew}x${eh})"
}

# Design-unit positions: the bypass toggle in the bottom bar, the preset name in the header, the
# mid frequency knob's body, and a bare spot right of the knobs where the pointer rests unseen.
shot editor-100 1.0000
shot editor-125 1.2500
shot editor-200 2.0000
shot editor-100-bypassed 1.0000 click 28 473 hover 610 330 wait 0.7
shot editor-125-presets 1.2500 click 290 28 hover 610 330
shot editor-100-tooltip 1.0000 hover 426 360 wait 0.5
shot editor-200-tooltip 2.0000 hover 426 360 wait 0.5
# The keyboard: a click on the mid knob's body, three steps up, Tab to the mid frequency knob and a
# page up; at 200 %, Tab from nowhere to the third knob and End.
shot editor-100-keys 1.0000 click 320 361 key "Up Up Up Tab Page_Up" hover 610 330 wait 0.7
shot editor-200-keys 2.0000 hover 610 330 key "Tab Tab Tab End" wait 0.7

if [ -n "$docs" ]; then
  # Lossless: a reduced palette dithers the gradients into grain and saves nothing here.
  "$convert" "$out/editor-100.png" -strip -define png:compression-level=9 "$docs"
  echo "$docs ($(stat -c %s "$docs") bytes)"
fi
