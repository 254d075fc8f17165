# Sourced by the scripts that open windows on a virtual display of their own.
#
# start_virtual_display DIR: starts Xvfb (1600 x 1200, 24 bits), sets xvfb to its process id for
# the caller's clean-up and exports DISPLAY. The server picks a free display itself and names it
# once it accepts clients, so two runs (or an xvfb-run next door) never share one. Its log and
# the display's number go to DIR. Gives up after 10 s.
start_virtual_display() {
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; cat "$1/xvfb.log" >&2; return 1; }
  DISPLAY=":$(head -1 "$1/display")"
  export DISPLAY
}
