#!/usr/bin/env bash
# Cross-compiles the diagnostics for Windows with MinGW-w64 and runs the driver under Wine.
# Usage: run-under-wine.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1" out="$2/windows"
mkdir -p "$out"

for tool in x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/install-deps.sh" >&2; exit 1; }
done

x86_64-w64-mingw32-g++-posix -std=c++17 -O1 -Wall -Wextra -Werror -I"$src" \
  "$src/core/diag/Diagnostics.cpp" "$src/core/diag/Platform.cpp" "$src/core/diag/StopEvent.cpp" "$src/core/diag/FreezeReport.cpp" \
  "$src/core/diag/MinidumpWriter.cpp" "$src/tests/windows/DiagnosticsDriver.cpp" \
  -static -ldbghelp -lshell32 -o "$out/qoeq-diag-driver.exe"

export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
"$wine" "$out/qoeq-diag-driver.exe"
