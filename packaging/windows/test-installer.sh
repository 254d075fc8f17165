#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix made afresh for the run, as on a new machine:
#   1. a silent install puts the bundle, file for file, where VST3 hosts look, and registers the
#      product with an uninstaller under the version built;
#   2. the host tests load the installed bundle;
#   3. a silent uninstall removes every file and folder it put there and the registration;
#   4. an older version, installed first, is replaced by this one: its module goes, one
#      registration remains, and the older installer then refuses to downgrade.
# Usage: test-installer.sh WINE_SH PREFIX MSI OLDER_MSI OLDER_VERSION VERSION BUILT_BUNDLE HOST_TESTS
# Runs under xvfb-run (Wine needs a display for its message windows).
set -uo pipefail

wine_sh="${1:?usage: see the header}"
prefix="${2:?}"
msi="${3:?}"
older_msi="${4:?}"
older_version="${5:?}"
version="${6:?}"
built="${7:?}"
host_tests="${8:?}"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

windows_path() { echo "Z:${1//\//\\}"; }
run() { bash "$wine_sh" "$prefix" "$@"; }

common_files="$prefix/drive_c/Program Files/Common Files"
installed="$common_files/VST3/QoEQ.vst3"

# Products named QoEQ under "Apps & features" (the machine's Uninstall key), as "version|uninstall
# command" lines. Read from the prefix's registry file, which Wine writes when its server ends,
# as wine.sh waits for.
registrations() {
  awk '
    /^\[/ {
      if (name == "QoEQ") print version "|" command
      name = ""; version = ""; command = ""
      inside = index($0, "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\") == 1
    }
    inside && /^"DisplayName"=/ { name = $0; sub(/^[^=]*="/, "", name); sub(/"$/, "", name) }
    inside && /^"DisplayVersion"=/ { version = $0; sub(/^[^=]*="/, "", version); sub(/"$/, "", version) }
    inside && /^"UninstallString"=/ { command = $0; sub(/^[^"]*"[^"]*"[^"]*"/, "", command); sub(/"$/, "", command) }
    END { if (name == "QoEQ") print version "|" command }' "$prefix/system.reg"
}

files_of() { (cd "$1" && find . -type f | sort); }

rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"

echo "== silent install of $version"
run msiexec /i "$(windows_path "$msi")" /qn || fail "msiexec /i exited with $?"
if [ -d "$installed" ]; then
  [ "$(files_of "$installed")" = "$(files_of "$built")" ] || fail "installed files differ from the built bundle's"
  while IFS= read -r f; do
    cmp -s "$installed/$f" "$built/$f" || fail "installed $f differs from the built one"
  done < <(files_of "$built")
else
  fail "nothing at $installed"
fi
reg="$(registrations)"
echo "registered: $reg"
[ "$(echo "$reg" | grep -c .)" = 1 ] || fail "not one registration of QoEQ: '$reg'"
[ "${reg%%|*}" = "$version" ] || fail "registered version '${reg%%|*}', not $version"
echo "${reg#*|}" | grep -qi 'msiexec.exe /x{' || fail "no uninstaller registered: '${reg#*|}'"

echo "== host tests on the installed bundle"
QOEQ_VST3_BUNDLE='C:\Program Files\Common Files\VST3\QoEQ.vst3' \
  run "$host_tests" --gtest_filter='Formats/HostedPlugin.*/Vst3' >"$prefix.host-tests.log" 2>&1
status=$?
tail -n 5 "$prefix.host-tests.log"
((status == 0)) || fail "host tests on the installed bundle exited with $status (log: $prefix.host-tests.log)"
grep -q '^\[  PASSED  \] [1-9]' "$prefix.host-tests.log" || fail "host tests ran no test"

echo "== silent uninstall"
run msiexec /x "$(windows_path "$msi")" /qn || fail "msiexec /x exited with $?"
[ ! -e "$installed" ] || fail "left behind: $(cd "$common_files/VST3" && find QoEQ.vst3)"
# The VST3 folder is every plug-in's; Wine's Windows Installer leaves it, empty.
[ -z "$(ls -A "$common_files/VST3" 2>/dev/null)" ] || fail "left in the VST3 folder: $(ls -A "$common_files/VST3")"
[ -z "$(registrations)" ] || fail "still registered after uninstall: $(registrations)"

echo "== upgrade from $older_version"
module="Contents/x86_64-win/QoEQ.vst3"
run msiexec /i "$(windows_path "$older_msi")" /qn || fail "msiexec /i of $older_version exited with $?"
cmp -s "$installed/$module" "$built/$module" && fail "the older installer's module is the built one; the test cannot tell them apart"
[ "$(registrations | cut -d'|' -f1)" = "$older_version" ] || fail "$older_version not registered: $(registrations)"
run msiexec /i "$(windows_path "$msi")" /qn || fail "msiexec /i over $older_version exited with $?"
cmp -s "$installed/$module" "$built/$module" || fail "after the upgrade the module is not the built one"
[ "$(files_of "$installed")" = "$(files_of "$built")" ] || fail "after the upgrade the files differ from the built bundle's"
[ "$(registrations | cut -d'|' -f1)" = "$version" ] || fail "after the upgrade registered: '$(registrations)', not $version alone"

echo "== no downgrade"
run msiexec /i "$(windows_path "$older_msi")" /qn && fail "the older installer went ahead over $version"
cmp -s "$installed/$module" "$built/$module" || fail "the refused downgrade changed the module"
[ "$(registrations | cut -d'|' -f1)" = "$version" ] || fail "after the refused downgrade registered: '$(registrations)'"

run msiexec /x "$(windows_path "$msi")" /qn || fail "final msiexec /x exited with $?"
[ ! -e "$installed" ] || fail "the final uninstall left $installed"

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "installer: as expected"
