#!/usr/bin/env bash
# Builds everything (plug-in formats, tests, tools) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B "${QO_BUILD_DIR:-build}" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "${QO_BUILD_DIR:-build}"
# The tests that open windows or run hosts each start their own display and JACK server.
ctest --test-dir "${QO_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"
