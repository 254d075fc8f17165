#!/usr/bin/env bash
# Opens the Standalone QoEQ on a virtual display and photographs its editor: 100 %, 125 % and
# 200 %, bypassed, with the preset pop-over open and with a tooltip showing. The pictures are the
# editor alone, cut out of the window.
#
# Usage: scripts/screenshots.sh OUT_DIR [STANDALONE] [--docs FILE]
#   OUT_DIR     where the PNG files go (created)
#   STANDALONE  the built Standalone (default: build/QoEQ_artefacts/Release/Standalone/QoEQ)
#   --docs FILE also writes a small copy of the 100 % picture for the README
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

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
scratch="$(mktemp -d)"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1

# shot NAME SCALE [ACTION...]: starts the app at SCALE, runs the actions on the editor, saves
# OUT_DIR/NAME.png. Actions: "click X Y" and "hover X Y" in design units of the 640 x 496 editor,
# "wait SECONDS".
shot() {
  local name="$1" scale="$2"
  shift 2
  local home="$scratch/$name"
  mkdir -p "$home/.config/Qo Audio/QoEQ"
  printf '%s' "$scale" >"$home/.config/Qo Audio/QoEQ/ui-scale.txt"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >"$scratch/$name.log" 2>&1 &
  app_pid=$!

  local window=""
  for _ in $(seq 100); do
    window="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -1)" && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "$name: no window appeared" >&2; cat "$scratch/$name.log" >&2; exit 1; }
  sleep 1.5 # first paint, fonts, meters settled

  # The editor fills the bottom of the window, below the title bar and any notice.
  local wx wy ww wh ew eh ex ey
  eval "$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/W&/p')"
  wx=$WX wy=$WY ww=$WWIDTH wh=$WHEIGHT
  ew=$(awk -v s="$scale" 'BEGIN { printf "%d", 640 * s + 0.5 }')
  eh=$(awk -v s="$scale" 'BEGIN { printf "%d", 496 * s + 0.5 }')
  ex=$((wx + (ww - ew) / 2)) ey=$((wy + wh - eh))

  while (($#)); do
    case "$1" in
      click|hover)
        local px py
        px=$(awk -v x="$2" -v s="$scale" -v o="$ex" 'BEGIN { printf "%d", o + x * s }')
        py=$(awk -v y="$3" -v s="$scale" -v o="$ey" 'BEGIN { printf "%d", o + y * s }')
        xdotool mousemove "$px" "$py"
        sleep 0.2
        [ "$1" = click ] && xdotool click 1
        shift 3 ;;
      wait) sleep "$2"; shift 2 ;;
      *) echo "unknown action $1" >&2; exit 1 ;;
    esac
  done

  xwd -root -silent >"$scratch/$name.xwd"
  "$convert" "$scratch/$name.xwd" -crop "${ew}x${eh}+${ex}+${ey}" +repage "$out/$name.png"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "$out/$name.png (${ew}x${eh})"
}

# Design-unit positions: the bypass toggle in the bottom bar, the preset name in the header, the
# mid frequency knob's body.
shot editor-100 1.0000
shot editor-125 1.2500
shot editor-200 2.0000
shot editor-100-bypassed 1.0000 click 28 474 hover 320 300 wait 0.5
shot editor-125-presets 1.2500 click 290 28 wait 0.6
shot editor-100-tooltip 1.0000 hover 426 361 wait 0.8
shot editor-200-tooltip 2.0000 hover 426 361 wait 0.8

if [ -n "$docs" ]; then
  mkdir -p "$(dirname "$docs")"
  "$convert" "$out/editor-100.png" -strip -colors 192 "PNG8:$docs"
  echo "$docs ($(stat -c %s "$docs") bytes)"
fi
