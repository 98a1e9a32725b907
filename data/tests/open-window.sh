#!/usr/bin/env bash
# Starts a morv-app binary as a user would, with a fresh home of its own, and
# checks that its window "System Morv" appears with the class that the desktop
# entry names and with an icon, then closes it through the window manager and
# expects exit status 0. Runs on a display with a window manager
# (scripts/with-test-display).
#
#   open-window.sh BINARY DESKTOP_FILE
set -euo pipefail
binary=$1
desktop_file=$2
title="System Morv"

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=display.sh
source "$(dirname "$0")/display.sh"
require_window_manager

home=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  "$binary" 2>"$home/stderr" &
pid=$!

window=$(wait_for_window "$title" "$pid") || { cat "$home/stderr" >&2; exit 1; }
class_property=$(xprop -id "$window" WM_CLASS)
echo "window $window: $class_property"

# The desktop entry's StartupWMClass must name the window's class, or the
# desktop cannot group the window under its entry.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")
[[ -n "$wm_class" && $class_property == *"\"$wm_class\""* ]] ||
  fail "StartupWMClass=$wm_class is not part of the window's $class_property"
[[ $(xprop -id "$window" _NET_WM_ICON) == *'Icon (32 x 32)'* ]] || fail "the window has no 32x32 icon"

wmctrl -c "$title"
wait_for_exit "$pid"
pid=
[[ $exit_status -eq 0 ]] || { cat "$home/stderr" >&2; fail "exit status $exit_status after closing the window, not 0"; }
# The program found its module for the web processes.
if grep -q "web-process module is missing" "$home/stderr"; then fail "$binary did not find its web-process module"; fi
echo "opened and closed $binary: exit status 0"
