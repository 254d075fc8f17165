#!/usr/bin/env bash
# Builds everything against a JUCE 8 installation, in build-juce8/, and runs every test there.
# Usage: scripts/check-juce8.sh PATH_TO_JUCE8_INSTALL
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PATH_TO_JUCE8_INSTALL" >&2
  exit 2
fi

juce="$(cd "$1" 2>/dev/null && pwd)" || { echo "$0: no folder $1" >&2; exit 1; }
cd "$(dirname "$0")/.."

# Without a JUCE 8 package under the prefix, find_package would quietly take Debian's JUCE 7.
configs=("$juce"/lib/cmake/JUCE-8.*/JUCEConfig.cmake)
if [ ! -f "${configs[-1]}" ]; then
  echo "$0: no JUCE 8 installation under $juce (expected lib/cmake/JUCE-8.*/)" >&2
  exit 1
fi

scripts/install-deps.sh
# JUCE_DIR is passed too, so that a build folder configured earlier against another JUCE follows.
cmake -S . -B build-juce8 -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$juce" \
  -DJUCE_DIR="$(dirname "${configs[-1]}")"
cmake --build build-juce8
ctest --test-dir build-juce8 --output-on-failure
