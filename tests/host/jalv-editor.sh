#!/usr/bin/env bash
# Runs the LV2 bundle in a real host: jalv.gtk3 on a JACK server of its own (dummy backend), on a
# virtual display of its own with a window manager (openbox), as a user would meet it.
#   1. The editor opens; the host window is resized to other shapes and photographed each time:
#      the whole editor shows at one uniform scale, its header and bottom bar in full, knobs round.
#   2. A value typed into a chip (click, type, Return) reaches the plug-in as exactly that value,
#      and nothing else changes; again after the keyboard input was taken away by a click outside;
#      and again after a second click inside the open field placed the caret.
#   3. A table of what users do first (a knob dragged or clicked, then keys into a chip or the
#      preset name field, arrows, BackSpace and Delete, values in the unit on display), each in a
#      host started afresh: exactly the expected parameters change, to exactly the expected values.
# The plug-in's parameter changes are read from jalv's dump of what the plug-in sends out.
#
# Usage: jalv-editor.sh BUNDLE URI OUT_DIR
#   BUNDLE   the built QoEQ.lv2 folder (its folder becomes the host's only LV2 path)
#   URI      the plug-in's URI
#   OUT_DIR  where the photographs go (created)
# Needs Xvfb, openbox, jackd2, jalv, xdotool, x11-utils, x11-apps and ImageMagick
# (scripts/install-deps.sh installs them).
set -euo pipefail

bundle="$(cd "${1:?usage: jalv-editor.sh BUNDLE URI OUT_DIR}" && pwd)"
uri="${2:?plug-in URI missing}"
out="${3:?output folder missing}"
convert=/usr/bin/convert # ImageMagick's; a same-named stand-in may sit earlier on PATH
for tool in Xvfb openbox jackd jack_wait jalv.gtk3 xdotool xwininfo xprop xwd stdbuf "$convert"; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out"/*.png

# Polls of at most 60 s, in steps of 0.1 s: generous for a loaded machine (20 s were not, with
# seven builds sharing two cores).
tries=600
step=0.1

scratch="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[$i]}"
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep $step; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in jalv jackd openbox; do
    [ -s "$scratch/$log.log" ] && { echo "--- $log.log (last lines)" >&2; tail -20 "$scratch/$log.log" >&2; }
  done
  exit 1
}

# until_true DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
until_true() {
  local what="$1"
  shift
  for _ in $(seq $tries); do
    "$@" && return 0
    sleep $step
  done
  fail "$what (waited $((tries / 10)) s)"
}

# The server names its display once it accepts clients, so runs side by side never share one.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
until_true "Xvfb did not start" test -s "$scratch/display"
DISPLAY=":$(head -1 "$scratch/display")"
export DISPLAY

openbox >"$scratch/openbox.log" 2>&1 &
pids+=($!)
until_true "openbox did not take over the display" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# A server of our own name, so a JACK server already running is never touched.
server="qoeq-test-$$"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd -n "$server" -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
pids+=($!)
server_up() { jack_wait -s "$server" -c 2>/dev/null | grep -qx running; }
until_true "jackd did not start" server_up

# A scratch HOME: the user's scale file, presets and jalv settings stay untouched.
home="$scratch/home"
mkdir -p "$home"
jalv="" window=""
find_window() { window="$(xdotool search --onlyvisible --pid "$jalv" 2>/dev/null | head -1)" && [ -n "$window" ]; }
start_jalv() {
  HOME="$home" XDG_CONFIG_HOME="$home/.config" LV2_PATH="$(dirname "$bundle")" \
    stdbuf -oL -eL jalv.gtk3 --dump "$uri" >"$scratch/jalv.log" 2>&1 &
  jalv=$!
  pids+=($jalv)
  until_true "jalv showed no window" find_window
}
stop_jalv() {
  kill "$jalv" 2>/dev/null || true
  gone() { ! kill -0 "$jalv" 2>/dev/null; }
  until_true "jalv did not end" gone
  wait "$jalv" 2>/dev/null || true
}
start_jalv

# --- pictures -------------------------------------------------------------------------------
# capture NAME: the host window as the screen shows it, in $scratch/NAME.png.
capture() { xwd -id "$window" -silent | "$convert" xwd:- "$scratch/$1.png"; }

# measure NAME: finds the editor in a capture and prints "x y width height header bottom
# knobWidth knobChord": where the editor's bars (the header's colour) begin and end, how many
# rows the header and the bottom bar take at their left end, and the low knob's dark body
# measured across its centre and along a chord a quarter of its width to the right. A circle's
# chord there is sqrt(3)/2 of its width.
measure() {
  "$convert" "$scratch/$1.png" -depth 8 txt:- | awk '
    function near(c, r, g, b) { return abs(c[1] - r) <= 2 && abs(c[2] - g) <= 2 && abs(c[3] - b) <= 2 }
    function abs(v) { return v < 0 ? -v : v }
    function bar(x, y) { return (x "," y) in bars }
    function dark(x, y) { return (x "," y) in darks }
    NR > 1 {
      split($1, at, "[,:]"); x = at[1] + 0; y = at[2] + 0
      rgb = $2; gsub(/[()]/, "", rgb); split(rgb, c, ",")
      if (near(c, 160, 184, 217)) {
        bars[x "," y] = 1
        if (n++ == 0 || x < x0) x0 = x
        if (n == 1 || y < y0) y0 = y
        if (x > x1) x1 = x
        if (y > y1) y1 = y
      }
      if (c[1] < 112 && c[2] < 112 && c[3] < 128) darks[x "," y] = 1
    }
    END {
      if (n == 0) { print "0 0 0 0 0 0 0 0"; exit }
      w = x1 - x0 + 1; h = y1 - y0 + 1; s = w / 640
      col = x0 + int(6 * s)
      for (header = 0; bar(col, y0 + header); header++);
      for (bottom = 0; bar(col, y1 - bottom); bottom++);
      cx = x0 + int(213 * s); cy = y0 + int(360 * s)
      for (l = cx; dark(l - 1, cy); l--);
      for (r = cx; dark(r + 1, cy); r++);
      knob = dark(cx, cy) ? r - l + 1 : 0
      qx = int((l + r) / 2 + knob / 4)
      for (t = cy; dark(qx, t - 1); t--);
      for (b = cy; dark(qx, b + 1); b++);
      chord = dark(qx, cy) ? b - t + 1 : 0
      print x0, y0, w, h, header, bottom, knob, chord
    }'
}

# check_shape NAME: the capture shows the whole editor at one scale; prints that scale.
check_shape() {
  local x y w h header bottom knob chord
  read -r x y w h header bottom knob chord < <(measure "$1")
  ((w > 0)) || fail "$1: no editor in the window"
  awk -v name="$1" -v w="$w" -v h="$h" -v header="$header" -v bottom="$bottom" -v knob="$knob" \
    -v chord="$chord" -v ww="$WIDTH" -v wh="$HEIGHT" '
    function abs(v) { return v < 0 ? -v : v }
    BEGIN {
      sx = w / 640; sy = h / 496; bad = ""
      # One pixel of rounding at each edge.
      if (abs(sx - sy) * 496 > 2.5) bad = bad sprintf("; stretched: %.3f wide, %.3f high", sx, sy)
      if (sx < 0.74 || sx > 2.01) bad = bad sprintf("; scale %.3f outside 0.75 to 2", sx)
      # The header is 56 units high with a 1-unit line at its foot; the bottom bar 44.
      if (abs(header - 55 * sx) > sx + 1.5) bad = bad sprintf("; header %d rows, not %.0f", header, 55 * sx)
      if (abs(bottom - 44 * sx) > sx + 1.5) bad = bad sprintf("; bottom bar %d rows, not %.0f", bottom, 44 * sx)
      if (knob < 30 * sx) bad = bad sprintf("; low knob %d wide", knob)
      else if (abs(chord - knob * 0.866) > 3) bad = bad sprintf("; low knob not round: %d wide, chord %d, not %.0f", knob, chord, knob * 0.866)
      if (bad != "") { print name " (window " ww "x" wh ", editor " w "x" h ")" bad > "/dev/stderr"; exit 1 }
      printf "%.3f\n", sx
    }' || fail "$1: the editor does not show whole at one scale (see $out/$1.png)"
}

WIDTH=0 HEIGHT=0
geometry() { eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print "WX=" $NF } /Absolute upper-left Y/ { print "WY=" $NF } /Width:/ { print "WIDTH=" $NF } /Height:/ { print "HEIGHT=" $NF }')"; }

# settle NAME: waits until two captures a step apart are the same and show the editor's header
# colour, then keeps the capture in OUT_DIR.
settle() {
  local last="" now
  for _ in $(seq $tries); do
    geometry
    capture "$1"
    now="$(md5sum <"$scratch/$1.png")"
    if [ "$now" = "$last" ] && measure "$1" | awk '{ exit !($3 > 0) }'; then
      cp "$scratch/$1.png" "$out/$1.png"
      return 0
    fi
    last="$now"
    sleep $step
  done
  cp "$scratch/$1.png" "$out/$1.png" 2>/dev/null || true
  fail "$1: the window did not settle"
}

settle opened
scale="$(check_shape opened)"
echo "opened: ${WIDTH}x$HEIGHT, editor at $scale"

# --- typing ---------------------------------------------------------------------------------
# The changes the plug-in reported since line FROM of jalv's dump, one "symbol value" a line.
reported() {
  tail -n +"$1" "$scratch/jalv.log" | awk '
    /patch:property </ { p = $0; sub(/.*:/, "", p); sub(/>.*/, "", p) }
    /patch:value "/ { v = $0; sub(/[^"]*"/, "", v); sub(/".*/, "", v); if (p != "") print p, v; p = "" }'
}
reports_of() { reported "$1" | grep -q "^$2 "; }

# type_into_chip X Y TEXT: clicks the chip at design point (X, Y), waits for its field to open,
# types TEXT and Return (when TEXT is empty: types nothing and leaves the field open).
type_into_chip() {
  local x y px py
  read -r x y _ < <(measure opened)
  px=$(awk -v o="$((WX + x))" -v d="$1" -v s="$scale" 'BEGIN { printf "%d", o + d * s }')
  py=$(awk -v o="$((WY + y))" -v d="$2" -v s="$scale" 'BEGIN { printf "%d", o + d * s }')
  capture before
  xdotool mousemove "$px" "$py" click 1
  # The open field draws the chip's accent outline and selects the text.
  chip_changed() { capture field && ! cmp -s "$scratch/before.png" "$scratch/field.png"; }
  until_true "the chip at ($1, $2) opened no field" chip_changed
  [ -n "$3" ] || return 0
  xdotool type --delay 50 -- "$3"
  xdotool key Return
}

# expect_only SINCE SYMBOL VALUE WHAT: the plug-in reports SYMBOL at exactly VALUE and nothing else.
expect_only() {
  until_true "$4: the plug-in never reported $2" reports_of "$1" "$2"
  # Room for a wrong change that comes later (a preset step reports every parameter).
  sleep 1
  local changes
  changes="$(reported "$1")"
  echo "$4: the plug-in reported: $(echo "$changes" | tr '\n' ',' | sed 's/,$//')"
  echo "$changes" | awk -v want="$2" -v value="$3" -v what="$4" '
    $1 != want || $2 + 0 != value + 0 { print what ": " $1 " became " $2 " (expected only " want " = " value ")"; bad = 1 }
    END { exit bad }' >&2 || fail "$4: more changed than the typed value"
}

# QO_JALV_SEQUENCES="name ..." runs only those sequences of the table below (when working on one);
# "none" leaves the table out.
sequences="${QO_JALV_SEQUENCES:-}"
if [ -z "$sequences" ] || [ "$sequences" = none ]; then
  # The mid gain chip, in design units.
  chip_x=320 chip_y=420
  from=$(($(wc -l <"$scratch/jalv.log") + 1))
  type_into_chip $chip_x $chip_y 3
  expect_only $from midGain 3 "typed 3"

  # Someone clicks the desktop in between, and the host window loses the keyboard input: the next
  # click on a chip must still bring the typing there, and Return must only apply it.
  xdotool mousemove 1590 1190 click 1
  from=$(($(wc -l <"$scratch/jalv.log") + 1))
  type_into_chip $chip_x $chip_y -4.5
  expect_only $from midGain -4.5 "typed -4.5 after a click outside"

  # A second click inside the open field places the caret there and keeps the field open, although
  # the window manager hands the host window the keyboard input on that click: typing then edits
  # the value's own text. The second click comes well after the double-click interval (a double-click
  # resets the default). Clicked at the field's right end, the caret goes behind "-4.5 dB"; six
  # BackSpaces leave "-", and "2" makes it "-2".
  field_x=$((chip_x + 26))
  from=$(($(wc -l <"$scratch/jalv.log") + 1))
  type_into_chip $chip_x $chip_y ""
  sleep 1
  read -r x y _ < <(measure opened)
  xdotool mousemove "$(awk -v o="$((WX + x))" -v d="$field_x" -v s="$scale" 'BEGIN { printf "%d", o + d * s }')" \
    "$(awk -v o="$((WY + y))" -v d="$chip_y" -v s="$scale" 'BEGIN { printf "%d", o + d * s }')" click 1
  sleep 0.5
  xdotool key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type --delay 50 -- 2
  capture second-click
  cp "$scratch/second-click.png" "$out/second-click.png"
  xdotool key Return
  expect_only $from midGain -2 "second click in the field, then typed"

  # --- host-sized windows ---------------------------------------------------------------------
  # The pointer leaves the window first: a tooltip over the bottom bar would hide it from the measure.
  xdotool mousemove 1590 1190
  for shape in 1100x700 700x900 900x600; do
    xdotool windowsize "$window" "${shape%x*}" "${shape#*x}"
    is_shape() { geometry && [ "${WIDTH}x$HEIGHT" != "$last_shape" ]; }
    last_shape="${WIDTH}x$HEIGHT"
    until_true "the window was not resized to $shape" is_shape
    settle "resized-$shape"
    scale="$(check_shape "resized-$shape")"
    echo "resized to $shape: window ${WIDTH}x$HEIGHT, editor at $scale"
  done
fi

# --- keys after a knob was used -------------------------------------------------------------
# Design points: knob bodies and chips of the row (hpf, low, mid, mid freq, high), the header's
# preset name, and the preset pop-over's name field and "Save".
knob_y=361 chip_y=426
hpf_x=108 low_x=214 mid_x=320 freq_x=426 high_x=532
preset_name="290 28" name_field="250 297" save_button="359 297"

# screen X Y: the screen point of design point (X, Y) in the editor as it shows now.
screen() {
  local x y
  read -r x y _ < <(measure now)
  awk -v ox="$((WX + x))" -v oy="$((WY + y))" -v dx="$1" -v dy="$2" -v s="$scale" \
    'BEGIN { printf "%d %d\n", ox + dx * s, oy + dy * s }'
}
# click X Y: a click at design point (X, Y), well apart from the last one.
click() {
  local at
  at="$(screen "$1" "$2")"
  sleep 0.6
  xdotool mousemove ${at} click 1
}
# drag X Y: presses at design point (X, Y), moves up by 24 design units in steps, lets go.
drag() {
  local px py
  read -r px py < <(screen "$1" "$2")
  sleep 0.6
  xdotool mousemove "$px" "$py" mousedown 1
  for i in 1 2 3 4 5 6; do
    sleep 0.05
    xdotool mousemove "$px" "$(awk -v y="$py" -v i="$i" -v s="$scale" 'BEGIN { printf "%d", y - 4 * i * s }')"
  done
  xdotool mouseup 1
}
keys() { sleep 0.3; xdotool key --delay 80 "$@"; }
typed() { sleep 0.3; xdotool type --delay 80 -- "$1"; }
mark() { from=$(($(wc -l <"$scratch/jalv.log") + 1)); }
# reported_only SYMBOL: since the mark, the plug-in reported SYMBOL (any values) and nothing else.
reported_only() {
  until_true "the plug-in never reported $1" reports_of "$from" "$1"
  sleep 1
  ! reported "$from" | grep -qv "^$1 " || fail "more than $1 changed: $(reported "$from" | tr '\n' ',')"
}
fresh() {
  stop_jalv
  # Away from where the window opens: a tooltip would hide part of the editor from the measure.
  xdotool mousemove 1590 1190
  start_jalv
  settle fresh
  scale="$(check_shape fresh)"
  capture now
  mark
}

failed=()
# sequence NAME: runs NAME's steps in a fresh host; records a failure and goes on with the next.
sequence() {
  echo "--- $1"
  fresh
  if (set -e; "seq_$1"); then echo "$1: passed"; else failed+=("$1"); echo "$1: FAILED" >&2; fi
}
# Inside a sequence, a failed check ends only that sequence.
fail() {
  echo "FAIL: $*" >&2
  echo "--- jalv.log (last lines)" >&2
  tail -8 "$scratch/jalv.log" >&2
  exit 1
}

seq_drag_then_type_into_another_chip() {
  drag $high_x $knob_y
  reported_only highGain
  mark
  click $low_x $chip_y
  typed 3
  keys Return
  expect_only "$from" lowGain 3 "high knob dragged, low chip typed 3"
  # Once more: the field of a chip opened after the first one closed.
  mark
  click $mid_x $chip_y
  typed -1.5
  keys Return
  expect_only "$from" midGain -1.5 "then the mid chip typed -1.5"
}
seq_click_knob_arrows_then_type_into_another_chip() {
  click $low_x $knob_y
  mark
  keys Up
  expect_only "$from" lowGain 0.5 "low knob clicked, Up"
  mark
  click $high_x $chip_y
  typed -2
  keys Return
  expect_only "$from" highGain -2 "then the high chip typed -2"
  # Arrows now go to the knob clicked last.
  click $mid_x $knob_y
  mark
  keys Down
  expect_only "$from" midGain -0.5 "then the mid knob clicked, Down"
}
seq_drag_then_save_a_preset_by_name() {
  drag $hpf_x $knob_y
  reported_only hpf
  mark
  click $preset_name
  click $name_field
  typed "Nach dem Knopf"
  click $save_button
  saved() { [ -f "$home/.config/Qo Audio/QoEQ/Presets/Nach dem Knopf.qopreset" ]; }
  until_true "no preset file \"Nach dem Knopf\" was saved" saved
  sleep 1
  [ -z "$(reported "$from")" ] || fail "saving by name changed $(reported "$from" | tr '\n' ',')"
}
seq_backspace_and_delete_after_a_knob_had_focus() {
  click $high_x $knob_y
  click $low_x $chip_y
  mark
  keys BackSpace
  typed -6
  keys Return
  expect_only "$from" lowGain -6 "high knob clicked, BackSpace then -6 in the low chip"
  click $high_x $knob_y
  click $low_x $chip_y
  mark
  keys Delete
  typed 2
  keys Return
  expect_only "$from" lowGain 2 "high knob clicked, Delete then 2 in the low chip"
}
seq_values_in_the_unit_on_display() {
  # The mid-frequency chip shows "1.0 kHz": 1.5 is 1.5 kHz.
  drag $mid_x $knob_y
  reported_only midGain
  mark
  click $freq_x $chip_y
  typed 1.5
  keys Return
  expect_only "$from" midFreq 1500 "1.5 next to 1.0 kHz"
  # The high-pass at or below where it shows "off" switches off.
  mark
  click $hpf_x $chip_y
  typed 150
  keys Return
  expect_only "$from" hpf 150 "150 next to off"
  mark
  click $hpf_x $chip_y
  typed 20
  keys Return
  expect_only "$from" hpf 20 "20 next to 150 Hz"
}

[ "$sequences" != none ] || sequences=""
[ -n "${QO_JALV_SEQUENCES:-}" ] || sequences="drag_then_type_into_another_chip \
  click_knob_arrows_then_type_into_another_chip drag_then_save_a_preset_by_name \
  backspace_and_delete_after_a_knob_had_focus values_in_the_unit_on_display"
for name in $sequences; do
  sequence "$name"
done
((${#failed[@]} == 0)) || { echo "FAIL: sequences failed: ${failed[*]}" >&2; exit 1; }

echo "jalv: all checks passed; pictures in $out"
