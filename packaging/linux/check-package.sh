#!/usr/bin/env bash
# Checks the Linux release files that make-packages.sh made: the Debian package's fields, its
# file list (the built bundles' files and the rest, nothing more), its dependencies against the
# libraries its binaries need, the desktop entry, lintian, and the portable archive.
# Usage: check-package.sh PACKAGE_DIR VERSION BUILT_VST3_BUNDLE BUILT_LV2_BUNDLE
#   PACKAGE_DIR  holds the .deb, the .tar.gz and the package extracted into extracted/
set -uo pipefail

dir="${1:?usage: check-package.sh PACKAGE_DIR VERSION VST3_BUNDLE LV2_BUNDLE}"
version="${2:?version missing}"
vst3="${3:?built VST3 bundle missing}"
lv2="${4:?built LV2 bundle missing}"
deb="$dir/qoeq_${version}_amd64.deb"
archive="$dir/qoeq-${version}-linux-x86_64.tar.gz"
root="$dir/extracted"

# The programs run here write their diagnostics under HOME: a scratch one.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
mkdir -p "$HOME"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }
[ -f "$archive" ] || { echo "FAIL: no $archive"; exit 1; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qoeq ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"

# Files: every file of the built bundles under /usr/lib, and these, nothing else.
expected="$(
  {
    (cd "$(dirname "$vst3")" && find "$(basename "$vst3")" -type f) | sed 's|^|./usr/lib/vst3/|'
    (cd "$(dirname "$lv2")" && find "$(basename "$lv2")" -type f) | sed 's|^|./usr/lib/lv2/|'
    printf '%s\n' ./usr/bin/qoeq ./usr/bin/qoeq-render \
      ./usr/share/applications/qoeq.desktop \
      ./usr/share/icons/hicolor/{48x48,128x128,256x256,512x512}/apps/qoeq.png \
      ./usr/share/man/man1/qoeq.1.gz ./usr/share/man/man1/qoeq-render.1.gz \
      ./usr/share/doc/qoeq/README.md ./usr/share/doc/qoeq/copyright ./usr/share/doc/qoeq/changelog.gz
  } | sort
)"
listed="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
if [ "$listed" != "$expected" ]; then
  fail "file list differs (< expected, > in the package):"
  diff <(echo "$expected") <(echo "$listed") | grep '^[<>]'
fi
# Owned by root, executables and libraries executable by all, the rest readable by all.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "FAIL: not root'\''s: " $6 }' | grep . && failures=$((failures + 1))
for f in usr/bin/qoeq usr/bin/qoeq-render; do
  [ "$(stat -c %a "$root/$f")" = 755 ] || fail "$f has mode $(stat -c %a "$root/$f")"
done

# Dependencies: the package of every library a binary needs is among Depends, computed by
# dpkg-shlibdeps; nothing the binaries do not need (no -dev packages, no hand-listed extras).
depends="$(field Depends)"
[ -n "$depends" ] || fail "no Depends"
echo "Depends: $depends"
binaries=("$root/usr/bin/qoeq" "$root/usr/bin/qoeq-render"
  "$root/usr/lib/vst3/QoEQ.vst3/Contents/x86_64-linux/QoEQ.so" "$root/usr/lib/lv2/QoEQ.lv2/libQoEQ.so")
needed_packages=""
for b in "${binaries[@]}"; do
  [ -f "$b" ] || { fail "no $b"; continue; }
  file -b "$b" | grep -q "stripped$" && ! file -b "$b" | grep -q "not stripped" || fail "$b is not stripped"
  for lib in $(readelf -d "$b" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    path="$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ { print $NF; exit }')"
    [ -n "$path" ] || { fail "$b needs $lib, which this machine lacks"; continue; }
    pkg="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)"
    [ -n "$pkg" ] || pkg="$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)"
    [ -n "$pkg" ] || { fail "no package owns $path ($lib)"; continue; }
    needed_packages+="$pkg"$'\n'
  done
done
depends_names="$(echo "$depends" | tr ',|' '\n\n' | awk '{ print $1 }' | sort -u)"
for pkg in $(echo "$needed_packages" | sort -u); do
  echo "$depends_names" | grep -qxF "$pkg" || fail "Depends lacks $pkg"
done
for dep in $depends_names; do
  echo "$needed_packages" | grep -qxF "$dep" || fail "Depends names $dep, which no binary needs"
done

# The desktop entry, as desktop environments read it; its program and icon are in the package.
desktop-file-validate "$root/usr/share/applications/qoeq.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=qoeq' "$root/usr/share/applications/qoeq.desktop" || fail "desktop entry does not start qoeq"
grep -qx 'Icon=qoeq' "$root/usr/share/applications/qoeq.desktop" || fail "desktop entry has another icon"
for size in 48 128 256 512; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/qoeq.png"
  [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] || fail "icon $icon is not ${size}x${size}"
done

# The manual pages: the render tool's lists every option its --help names.
render_man="$(zcat "$root/usr/share/man/man1/qoeq-render.1.gz")"
for option in $("$root/usr/bin/qoeq-render" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
  echo "$render_man" | grep -q -- "${option//-/\\\\-}" || echo "$render_man" | grep -q -- "$option" ||
    fail "qoeq-render(1) lacks $option"
done
zcat "$root/usr/share/man/man1/qoeq.1.gz" | grep -q "QoEQ $version" || fail "qoeq(1) lacks the version"

# The copyright file is machine-readable and carries the fonts' licence.
copyright="$root/usr/share/doc/qoeq/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -q '^License: OFL-1.1$' "$copyright" || fail "copyright has no OFL-1.1 paragraph"
grep -q 'SIL OPEN FONT LICENSE Version 1.1' "$copyright" || fail "copyright lacks the OFL text"

# lintian: no errors, and no warnings but those named here, each with its reason (none today).
tolerated=()
lintian_out="$(lintian --tag-display-limit 0 "$deb" 2>&1)"
echo "$lintian_out"
while IFS= read -r line; do
  case "$line" in
    E:*) fail "lintian: $line" ;;
    W:*)
      tag="$(echo "$line" | awk '{ print $3 }')"
      printf '%s\n' "${tolerated[@]}" | grep -qx "$tag" || fail "lintian: $line"
      ;;
  esac
done <<<"$lintian_out"

# The archive: one folder with the package's bundles and programs, the note and the texts.
top="qoeq-${version}-linux-x86_64"
archived="$(tar -tzf "$archive" | grep -v '/$' | sort)"
expected_archive="$(
  {
    (cd "$(dirname "$vst3")" && find "$(basename "$vst3")" -type f)
    (cd "$(dirname "$lv2")" && find "$(basename "$lv2")" -type f)
    printf '%s\n' qoeq qoeq-render INSTALL.txt README.md copyright
  } | sed "s|^|$top/|" | sort
)"
if [ "$archived" != "$expected_archive" ]; then
  fail "archive's file list differs (< expected, > in the archive):"
  diff <(echo "$expected_archive") <(echo "$archived") | grep '^[<>]'
fi
tar -xzf "$archive" -C "$scratch"
for f in QoEQ.vst3/Contents/x86_64-linux/QoEQ.so QoEQ.lv2/libQoEQ.so qoeq qoeq-render; do
  cmp -s "$scratch/$top/$f" "$(find "$root/usr" -type f -path "*/$f" | head -1)" || fail "archive's $f differs from the package's"
done
note="$scratch/$top/INSTALL.txt"
grep -q "QoEQ $version for Linux" "$note" || fail "INSTALL.txt lacks the version"
grep -q 'cp -r QoEQ.vst3 ~/.vst3/' "$note" || fail "INSTALL.txt lacks the VST3 step"
grep -q 'cp -r QoEQ.lv2 ~/.lv2/' "$note" || fail "INSTALL.txt lacks the LV2 step"
grep -qF "$depends" "$note" || fail "INSTALL.txt lacks the libraries"
grep -q '@' "$note" && fail "INSTALL.txt has an unfilled @...@"

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "package and archive: as expected"
