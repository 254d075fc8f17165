#!/usr/bin/env bash
# Cross-builds the plug-in as a 64-bit Windows VST3 with Debian's MinGW-w64, and with --test runs
# its host tests under Wine (ctest in the Windows build folder).
#   scripts/build-windows.sh          build-windows/QoEQ_artefacts/Release/VST3/QoEQ.vst3
#   scripts/build-windows.sh --test   the same, then the tests
# The programs that run on the build machine during the build and the tests (the asset generator,
# the render tool) come from the native build in build/ (QO_BUILD_DIR), built here if needed.
set -euo pipefail
cd "$(dirname "$0")/.."

run_tests=0
case "${1:-}" in
  "") ;;
  --test) run_tests=1 ;;
  *)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac

native="${QO_BUILD_DIR:-build}"
cross="${QO_WINDOWS_BUILD_DIR:-build-windows}"

scripts/install-deps.sh
scripts/build-mingw-libs.sh "$PWD/.deps/mingw-w64"

cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$native" --target qo-assetgen qoeq-render

# The native build names its programs and JUCE's folder in QoBuildMachineTools.cmake.
cmake -S . -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -C "$native/QoBuildMachineTools.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/QoMingwToolchain.cmake" \
  -DQO_MINGW_PREFIX="$PWD/.deps/mingw-w64"
cmake --build "$cross"

if ((run_tests)); then
  ctest --test-dir "$cross" --output-on-failure
fi
