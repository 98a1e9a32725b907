#!/usr/bin/env bash
# Runs demo/run-demo as a newcomer would, with a home of their own that holds
# an address file already, and checks that the demo serves its pages, that
# the launcher frames them from a temporary home, that closing the window
# ends the launcher and the server, and that the newcomer's home is exactly
# as it was. Runs on a display with a window manager
# (scripts/with-test-display).
#
#   demo.sh REPO MORV_APP MORV_DEMO_SERVER
set -euo pipefail
repo=$1
export MORV_APP=$2 MORV_DEMO_SERVER=$3
app_id=com.root.morv-app
title="System Morv"

fail() { echo "FAIL: $*" >&2; [[ -f "${log:-}" ]] && sed 's/^/  demo: /' "$log" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=display.sh
source "$(dirname "$0")/display.sh"
require_window_manager

work=$(mktemp -d)
user=$work/user
scratch=$work/tmp
log=$work/demo.log
pid=
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$user/.config/$app_id" "$scratch"
printf '%s' 192.0.2.1 >"$user/.config/$app_id/server_ip.conf"
snapshot() { (cd "$user" && find . -printf '%p %s %T@ %m\n' | sort); }
before=$(snapshot)

HOME=$user XDG_CONFIG_HOME=$user/.config XDG_DATA_HOME=$user/.local/share XDG_CACHE_HOME=$user/.cache \
  TMPDIR=$scratch "$repo/demo/run-demo" >"$log" 2>&1 &
pid=$!

# An HTTP/1.0 GET on the demo server; prints the whole response.
get() {
  exec 3<>/dev/tcp/127.0.0.1/8000 || return 1
  printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1:8000\r\n\r\n' "$1" >&3
  timeout 10 cat <&3
  exec 3<&-
}

wait_for_window "$title" "$pid" >/dev/null

# The launcher took its address from the demo's own home and framed the
# demo's start page with its script.
for _ in $(seq 200); do
  grep -q '^GET /demo.js$' "$log" && break
  sleep 0.1
done
grep -q '^GET /$' "$log" || fail "the launcher never asked the demo server for its start page"
grep -q '^GET /demo.js$' "$log" || fail "the start page's script was never loaded"
homes=("$scratch"/morv-demo.*)
[[ ${#homes[@]} -eq 1 && -d "${homes[0]}" ]] || fail "expected one temporary demo home, found: ${homes[*]}"
[[ $(<"${homes[0]}/.config/$app_id/server_ip.conf") == 127.0.0.1 ]] || fail "the demo home's address is not 127.0.0.1"
[[ -d "${homes[0]}/.local/share/$app_id" ]] || fail "the launcher keeps no site data in the demo home"

# Every page reports its title, and the pages link to each other.
script=$(get /demo.js) || fail "the demo server does not answer"
[[ $script == "HTTP/1.0 200"* && $script == *'type: "UPDATE_TITLE"'* ]] || fail "demo.js does not post UPDATE_TITLE"
for page in / /notes.html /reports.html; do
  html=$(get "$page")
  [[ $html == "HTTP/1.0 200"* && $html == *'<script src="/demo.js">'* ]] || fail "$page does not load demo.js"
  for link in / /notes.html /reports.html; do
    [[ $link == "$page" || $html == *"href=\"$link\""* ]] || fail "$page has no link to $link"
  done
done
[[ $(get /%2e%2e/pages/index.html) == "HTTP/1.0 404"* ]] || fail "the server serves paths that leave its pages folder"

wmctrl -c "$title"
wait_for_exit "$pid"
pid=
[[ $exit_status -eq 0 ]] || fail "the demo ended with status $exit_status, not 0"
(exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null && fail "the demo server still listens after the launcher ended"
[[ -z "$(ls -A "$scratch")" ]] || fail "the demo left files behind: $(ls -A "$scratch")"
[[ "$(snapshot)" == "$before" ]] || fail "the demo changed the user's own home"
echo "demo: served, framed, closed with status 0, server gone, the user's home untouched"
