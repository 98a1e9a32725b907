#!/usr/bin/env bash
# Installs the build into a staging folder as `cmake --install` would for a
# user, checks that every file lies where the desktop looks for it, and starts
# the staged program to see that its window matches its desktop entry.
#
#   install-layout.sh BUILD_DIR APP_ID ICON_SIZES   (sizes separated by ";")
set -euo pipefail
build=$1
app_id=$2
IFS=';' read -r -a sizes <<<"$3"
repo=$(cd "$(dirname "$0")/../.." && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
timeout 120 cmake --install "$build" --prefix "$stage" >"$stage.log" 2>&1 || { cat "$stage.log" >&2; rm -f "$stage.log"; fail "cmake --install failed"; }
rm -f "$stage.log"

expect_file() { [[ -f "$stage/$1" ]] || fail "missing $1"; }
expect_file bin/morv-app
[[ -x "$stage/bin/morv-app" ]] || fail "bin/morv-app is not executable"
desktop=share/applications/$app_id.desktop
metainfo=share/metainfo/$app_id.metainfo.xml
expect_file "$desktop"
expect_file "$metainfo"
expect_file share/man/man1/morv-app.1.gz
expect_file share/doc/morv-app/copyright
expect_file share/doc/morv-app/changelog.gz
# The program's module for the web processes, in the prefix's library folder.
module=$(cd "$stage" && find . -path './lib*/morv-app/web-process/libmorv-web-process.so' -type f | sed 's|^\./||')
[[ -n "$module" ]] || fail "missing lib*/morv-app/web-process/libmorv-web-process.so"

# Every icon is a PNG of the size its folder names (width and height are the
# first two numbers of the IHDR chunk, at byte 16).
for size in "${sizes[@]}"; do
  icon=share/icons/hicolor/${size}x${size}/apps/$app_id.png
  expect_file "$icon"
  read -r signature < <(od -An -tx1 -N8 "$stage/$icon" | tr -d ' ')
  [[ $signature == 89504e470d0a1a0a ]] || fail "$icon is not a PNG"
  read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$stage/$icon")
  [[ $width == "$size" && $height == "$size" ]] || fail "$icon is ${width}x${height}"
done
[[ -f "$stage/share/icons/hicolor/32x32/apps/$app_id.png" ]] || fail "no 32x32 icon"

# The names that tie the files together.
entry() { sed -n "s/^$1=//p" "$stage/$desktop"; }
[[ $(entry Exec) == morv-app ]] || fail "the desktop entry runs '$(entry Exec)', not morv-app"
[[ $(entry Icon) == "$app_id" ]] || fail "the desktop entry's icon is '$(entry Icon)', not $app_id"
metainfo_text=$(<"$stage/$metainfo")
[[ $metainfo_text == *"<id>$app_id</id>"* ]] || fail "the metainfo's id is not $app_id"
[[ $metainfo_text == *"<launchable type=\"desktop-id\">$app_id.desktop</launchable>"* ]] ||
  fail "the metainfo does not launch $app_id.desktop"
[[ $metainfo_text == *"<content_rating type=\"oars-1.1\""* ]] || fail "the metainfo has no content rating"
desktop-file-validate "$stage/$desktop" || fail "the installed desktop entry does not validate"

# Nothing of the build's helpers or tests is installed.
unexpected=$(cd "$stage" && find . -type f ! -path './bin/morv-app' ! -path "./$module" ! -path './share/*' | sort)
[[ -z "$unexpected" ]] || fail "unexpected files installed: $unexpected"
[[ $(ls "$stage/bin") == morv-app ]] || fail "bin holds more than morv-app: $(ls "$stage/bin")"

# The staged program opens its window, with the class its desktop entry names.
timeout 120 "$repo/scripts/with-test-display" "$repo/data/tests/open-window.sh" \
  "$stage/bin/morv-app" "$stage/$desktop"
echo "install layout in $stage: ok"
