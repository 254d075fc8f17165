#!/usr/bin/env bash
# Makes the release files in dist/ (QO_DIST_DIR): the Debian package qoeq_<version>_amd64.deb,
# the portable archive qoeq-<version>-linux-x86_64.tar.gz and the Windows installer
# QoEQ-<version>-windows-x64.msi. The version is the VERSION file's.
#   scripts/package.sh                 all three
#   scripts/package.sh --linux-only    the package and the archive
# Builds in build/ (QO_BUILD_DIR) and, for Windows, in build-windows/ (QO_WINDOWS_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

windows=1
case "${1:-}" in
  "") ;;
  --linux-only) windows=0 ;;
  *)
    echo "usage: $0 [--linux-only]" >&2
    exit 2
    ;;
esac

native="${QO_BUILD_DIR:-build}"
out="${QO_DIST_DIR:-dist}"

scripts/install-deps.sh
cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$native" --target QoEQ_VST3 QoEQ_LV2 QoEQ_Standalone qoeq-render qoeq-package-files
mkdir -p "$out"
packaging/linux/make-packages.sh "$native" "$out"

if ((windows)); then
  # The cross build makes the installer as part of its build.
  scripts/build-windows.sh
  version="$(cat VERSION)"
  cp "${QO_WINDOWS_BUILD_DIR:-build-windows}/packages/QoEQ-$version-windows-x64.msi" "$out/"
  echo "$out/QoEQ-$version-windows-x64.msi"
fi
