#!/usr/bin/env bash
# Builds the Debian package with CPack, checks it with lintian, installs it
# on this machine, starts the installed program under a test display and
# removes the package again. Installing needs root; without it, or when the
# package is installed already, the test stops after lintian and reports
# itself skipped (exit status 77).
#
#   package.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1
app_id=$2
version=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)
package=morv-app

fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(mktemp -d)
installed_here=0
cleanup() {
  if [[ $installed_here -eq 1 ]]; then
    DEBIAN_FRONTEND=noninteractive timeout 300 apt-get purge -y -qq "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$out"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

timeout 300 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == "$package" ]] || fail "package name $(field Package)"
[[ $(field Version) == "$version" ]] || fail "package version $(field Version), not $version"
# The dependencies come from the linked libraries, so the web engine's must be there.
depends=$(field Depends)
echo "Depends: $depends"
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends does not name $library"
done
# Spelling needs dictionaries, which the program does not link.
recommends=$(field Recommends)
echo "Recommends: $recommends"
for dictionary in hunspell-pl hunspell-en-us; do
  [[ ", $recommends," == *", $dictionary,"* ]] || fail "Recommends does not name $dictionary"
done
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/morv-app ./usr/share/applications/$app_id.desktop \
            ./usr/share/metainfo/$app_id.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$app_id.png \
            ./usr/share/doc/$package/copyright; do
  [[ $contents == *" $path"* ]] || fail "the package lacks $path"
done

# -I shows the hardening notes too, which are of the lowest severity.
lintian_status=0
timeout 300 lintian --fail-on error -I --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || lintian_status=$?
cat "$out/lintian.log"
[[ $lintian_status -eq 0 ]] || fail "lintian found errors"
echo "lintian: no errors"
# The program and its web-process module run beside hostile content: they
# must keep every hardening feature (stack protector, fortified functions,
# PIE, full RELRO with -z now).
if grep -E ' hardening-[a-z-]+' "$out/lintian.log"; then
  fail "lintian found binaries without hardening"
fi
echo "lintian: no hardening notes"

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: installing the package needs root (CI runs as root)"
  exit 77
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  # Someone's own install: leave it alone rather than replace and remove it.
  echo "SKIPPED: $package is installed on this machine already; remove it (apt-get purge $package) to run this test"
  exit 77
fi

installed_here=1
DEBIAN_FRONTEND=noninteractive timeout 300 apt-get install -y -qq --no-install-recommends "$deb" ||
  fail "apt-get could not install the package"
[[ -x /usr/bin/morv-app ]] || fail "/usr/bin/morv-app is missing after installing"
timeout 120 "$repo/scripts/with-test-display" "$repo/data/tests/open-window.sh" \
  /usr/bin/morv-app "/usr/share/applications/$app_id.desktop"

DEBIAN_FRONTEND=noninteractive timeout 300 apt-get purge -y -qq "$package" >/dev/null || fail "apt-get could not remove the package"
installed_here=0
[[ ! -e /usr/bin/morv-app ]] || fail "/usr/bin/morv-app is still there after removing the package"
echo "package: built, checked, installed, opened, removed"
