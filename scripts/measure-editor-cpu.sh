#!/usr/bin/env bash
# What an open editor costs, measured from outside: starts PROGRAM on a virtual display (Xvfb) in
# a scratch HOME whose ui-scale.txt holds SCALE, waits until its window shows and SETTLE seconds
# more (meters falling, the window settling), then reads the CPU time of the program and of the X
# server from /proc over SECONDS and prints each as a share of one core.
#
# Usage: scripts/measure-editor-cpu.sh SECONDS SCALE PROGRAM [ARGS...]
#   e.g. scripts/measure-editor-cpu.sh 30 1 build/QoEQ_artefacts/Release/Standalone/QoEQ
#        scripts/measure-editor-cpu.sh 20 2 build/bench/qoeq-editor-load 40 --analyzer both
# Environment: SETTLE (default 5) seconds to wait before measuring; ANALYZER, when set, is
# written to the scratch HOME's analyzer.txt first.
set -euo pipefail

seconds="${1:?usage: measure-editor-cpu.sh SECONDS SCALE PROGRAM [ARGS...]}"
scale="${2:?scale}"
shift 2
[ -x "$1" ] || { echo "no program at $1" >&2; exit 1; }
settle="${SETTLE:-5}"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/install-deps.sh" >&2; exit 1; }
done

scratch="$(mktemp -d)"
xvfb=""
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

source "$(dirname "$0")/virtual-display.sh"
start_virtual_display "$scratch"

folder="$scratch/home/.config/Qo Audio/QoEQ"
mkdir -p "$folder"
printf '%s' "$scale" >"$folder/ui-scale.txt"
[ -z "${ANALYZER:-}" ] || printf '%s' "$ANALYZER" >"$folder/analyzer.txt"
HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" "$@" >"$scratch/app.log" 2>&1 &
app=$!

window=""
for _ in $(seq 200); do
  window="$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1)" && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window appeared" >&2; cat "$scratch/app.log" >&2; exit 1; }
# The pointer rests in a corner, away from the window.
xdotool mousemove 1590 1190
sleep "$settle"

# utime + stime of a process, in clock ticks; the command name may hold blanks, so count fields
# after its closing parenthesis.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
app0=$(ticks "$app") x0=$(ticks "$xvfb") t0=$(date +%s.%N)
sleep "$seconds"
app1=$(ticks "$app") x1=$(ticks "$xvfb") t1=$(date +%s.%N)
kill -0 "$app" 2>/dev/null || { echo "the program ended before the measurement did" >&2; exit 1; }

awk -v a=$((app1 - app0)) -v x=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0
  printf "over %.1f s: process %.2f %% of a core, X server %.2f %%\n", wall, 100 * a / hz / wall, 100 * x / hz / wall
}'
