#!/usr/bin/env bash
# Installs every Debian package that building, testing and running QoEQ needs, and fetches the
# fonts the plug-in embeds. Idempotent; meant for a fresh Debian bookworm machine, run as root.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config ccache clang-format
  # JUCE (modules carry the VST3 and LV2 SDKs) and the libraries its modules link
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl-dev
  # freeze reports: unwinding captured stacks; the Windows build of the diagnostics, run under Wine
  libunwind-dev g++-mingw-w64-x86-64 wine64
  # the Windows VST3 (scripts/build-windows.sh): posix-threads MinGW compilers, zlib for MinGW,
  # dpkg-dev to unpack the Debian sources of libpng and libjpeg-turbo built for MinGW
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
  # tests and benchmarks; lldb opens the freeze reports' memory dumps in the tests
  libgtest-dev libgmock-dev libbenchmark-dev lldb
  # the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizers' runtimes
  clang libclang-rt-14-dev
  # headless display for the Standalone app and the editor tests, LV2 inspection
  xvfb xauth lilv-utils
  # Chinese, Japanese and Korean letters: the typeface preset names in those scripts fall back to
  fonts-noto-cjk
  # editor screenshots (scripts/screenshots.sh): pointer, window capture, cropping and pixel checks
  xdotool x11-apps imagemagick
  # a real LV2 host in the tests: jalv on JACK's dummy backend under a window manager; window
  # geometry and the manager's presence (x11-utils); the LV2 schemas and their validator
  jalv jackd2 openbox x11-utils lv2-dev sordi
  # a plain LV2 host of our own in the tests (lifecycle, automation), on lilv
  liblilv-dev
  # release files (scripts/package.sh): the Debian package's checks and manual page, the Windows
  # installer (wixl, from msitools)
  lintian desktop-file-utils help2man file wixl
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# Source packages: scripts/build-mingw-libs.sh builds libpng and libjpeg-turbo for MinGW from
# Debian's own sources. A deb-src twin of the machine's Debian entries, added once.
src_list=/etc/apt/sources.list.d/qoeq-deb-src.sources
need_update=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
  else
    sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list | $SUDO tee "${src_list%.sources}.list" >/dev/null
  fi
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} || need_update)); then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Fonts: static TrueType files from pinned npm packages (Debian has no Hanken Grotesk and ships
# Inter only as OTF or variable TTF). They land in .deps/fonts/, which git ignores; the build
# embeds them from there.
fonts="$root/.deps/fonts"
font_packages=(
  # "package@version  folder under .deps/fonts  files taken from the package..."
  "@expo-google-fonts/hanken-grotesk@0.4.3 hanken-grotesk-0.4.3 400Regular/HankenGrotesk_400Regular.ttf 700Bold/HankenGrotesk_700Bold.ttf"
  "@expo-google-fonts/inter@0.4.2 inter-0.4.2 400Regular/Inter_400Regular.ttf"
)

# Runs in a subshell so that its scratch folder goes with it.
fetch_font_package() (
  spec="$1" folder="$2"
  shift 2
  target="$fonts/$folder"
  complete=1
  for f in "$@" LICENSE_FONT LICENSE; do
    [ -s "$target/$(basename "$f")" ] || complete=0
  done
  ((complete)) && exit 0

  if ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
  fi

  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "$spec" >/dev/null)
  tar -xzf "$work"/*.tgz -C "$work"
  mkdir -p "$target"
  for f in "$@" LICENSE_FONT LICENSE; do
    cp "$work/package/$f" "$target/"
  done
)

for entry in "${font_packages[@]}"; do
  # shellcheck disable=SC2086
  fetch_font_package $entry
done
