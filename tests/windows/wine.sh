#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of the build's own (made on first use), and
# exits with the program's exit code once Wine's own processes of the session have ended too.
# Usage: wine.sh PREFIX PROGRAM [ARGS...]
set -uo pipefail
# No prompts to install Wine's .NET and HTML engines into a new prefix; no Wine debug chatter.
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift

wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

"$wine" "$@"
status=$?
# The prefix's desktop and services hold the display; they go before xvfb-run takes it away.
"$wineserver" -w
exit "$status"
