#!/usr/bin/env bash
# Builds libpng and libjpeg-turbo as static libraries for 64-bit Windows with MinGW-w64, from
# Debian's own source packages, and installs them into one folder (default .deps/mingw-w64, which
# git ignores). Debian's JUCE takes both from the system, and Debian ships no MinGW build of
# either; zlib comes from libz-mingw-w64-dev. Does nothing when the folder already holds the
# build of the same source versions. Needs the deb-src entry and the packages that
# scripts/install-deps.sh installs.
# Usage: scripts/build-mingw-libs.sh [PREFIX]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$(realpath -m "${1:-$root/.deps/mingw-w64}")"
toolchain="$root/cmake/QoMingwToolchain.cmake"
packages=(libpng1.6 libjpeg-turbo)

# The newest version first; a mirror may lack the newest source of a security update.
versions_of() { apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -rV | uniq; }

key="toolchain $(sha256sum "$toolchain" | cut -c1-16) script $(sha256sum "$0" | cut -c1-16)"
for p in "${packages[@]}"; do
  key+=" $p $(versions_of "$p" | tr '\n' ' ')"
done
stamp="$prefix/.built-from"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  echo "MinGW libraries up to date in $prefix"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

for p in "${packages[@]}"; do
  fetched=0
  for v in $(versions_of "$p"); do
    if apt-get source -qq "$p=$v" >"$work/$p.log" 2>&1; then
      echo "Source of $p $v unpacked"
      fetched=1
      break
    fi
  done
  if ((!fetched)); then
    cat "$work/$p.log" >&2
    echo "No source package of $p could be fetched (is there a deb-src entry? run scripts/install-deps.sh)" >&2
    exit 1
  fi
done

rm -rf "$prefix"
mkdir -p "$prefix"

# Through ccache like the rest of the project, so that a fresh clone rebuilds these in seconds.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON "${launcher[@]}")

cmake -S libpng1.6-*/ -B build-png "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
  -DPNG_TESTS=OFF >/dev/null
cmake --build build-png
cmake --install build-png >/dev/null

# Without SIMD: its assembler (nasm) is not needed, and JUCE decodes only small embedded images.
cmake -S libjpeg-turbo-*/ -B build-jpeg "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
cmake --build build-jpeg
cmake --install build-jpeg >/dev/null

# JUCE includes jpeglib.h inside a namespace of its own and then names that namespace's boolean.
# libjpeg's Windows jconfig.h leaves boolean out when rpcndr.h was read before, as it always is
# inside JUCE (windows.h), so the typedef must stay unconditional. In a C program it is the same
# type as rpcndr.h's.
sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* boolean always: JUCE declares it in a namespace of its own */|' \
  "$prefix/include/jconfig.h"
grep -q '^#if 1 /\* boolean always' "$prefix/include/jconfig.h" || {
  echo "jconfig.h no longer has the rpcndr.h guard this script removes" >&2
  exit 1
}
# JUCE's loader defines JPEG_INTERNALS, which makes jpeglib.h include jpegint.h; libjpeg does not
# install it.
cp libjpeg-turbo-*/jpegint.h "$prefix/include/"

echo "$key" >"$stamp"
echo "MinGW libraries installed in $prefix"
