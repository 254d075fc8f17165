#!/usr/bin/env bash
# Builds the Standalone QoEQ and starts it (under a virtual display when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B "${QO_BUILD_DIR:-build}" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "${QO_BUILD_DIR:-build}" --target QoEQ_Standalone

app="${QO_BUILD_DIR:-build}/QoEQ_artefacts/Release/Standalone/QoEQ"
if [ -n "${DISPLAY:-}" ]; then
  exec "$app" "$@"
else
  echo "No display: starting QoEQ under Xvfb" >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
fi
