#!/usr/bin/env bash
# Makes the Linux release files from a configured and built tree: the Debian package (CPack) and
# the portable archive, which holds the very files of the package, laid out for ~/.vst3 and
# ~/.lv2.
# Usage: make-packages.sh BUILD_DIR OUT_DIR
#   OUT_DIR gets qoeq_<version>_amd64.deb and qoeq-<version>-linux-x86_64.tar.gz; its folder
#   _CPack_Packages is CPack's scratch.
set -euo pipefail

build="$(cd "${1:?usage: make-packages.sh BUILD_DIR OUT_DIR}" && pwd)"
mkdir -p "${2:?usage: make-packages.sh BUILD_DIR OUT_DIR}"
out="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$version" ] || { echo "no package version in $build/CPackConfig.cmake" >&2; exit 1; }
deb="$out/qoeq_${version}_amd64.deb"
archive_name="qoeq-${version}-linux-x86_64"

rm -f "$deb" "$out/$archive_name.tar.gz"
# Files in the package are root's, whoever builds it.
(cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >cpack.log 2>&1) || {
  cat "$out/cpack.log" >&2
  exit 1
}
[ -f "$deb" ] || { echo "CPack made no $deb" >&2; exit 1; }

# The archive: the package's own files, so both carry the same stripped binaries and texts.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
dest="$scratch/$archive_name"
mkdir "$dest"
cp -a "$scratch/root/usr/lib/vst3/QoEQ.vst3" "$scratch/root/usr/lib/lv2/QoEQ.lv2" "$dest/"
cp -a "$scratch/root/usr/bin/qoeq" "$scratch/root/usr/bin/qoeq-render" "$dest/"
cp -a "$scratch/root/usr/share/doc/qoeq/README.md" "$scratch/root/usr/share/doc/qoeq/copyright" "$dest/"
depends="$(dpkg-deb -f "$deb" Depends)"
sed -e "s/@QO_VERSION@/$version/g" -e "s/@QO_DEPENDS@/$depends/" "$here/INSTALL.txt" >"$dest/INSTALL.txt"
# Reproducible: sorted names, root's, the changelog's date.
mtime="$(stat -c %Y "$scratch/root/usr/share/doc/qoeq/changelog.gz")"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$mtime" -C "$scratch" \
  -czf "$out/$archive_name.tar.gz" "$archive_name"

echo "$deb"
echo "$out/$archive_name.tar.gz"
