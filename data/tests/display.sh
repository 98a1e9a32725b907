# shellcheck shell=bash
# Helpers for scripts that run on a test display (scripts/with-test-display).
# Sourced; the caller defines fail().

# The window manager must be up: without it no window gets WM_STATE and
# nothing can be closed as a user would.
require_window_manager() {
  for _ in $(seq 100); do
    wmctrl -m >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "no window manager on display $DISPLAY after 10 s (openbox did not start)"
}

# Prints the id of the managed window titled $1 once it exists; gives up
# after 30 s, or as soon as process $2 has ended.
wait_for_window() {
  local title=$1 pid=$2 candidate
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    for candidate in $(xdotool search --name "^$title\$" 2>/dev/null); do
      # The window manager puts WM_STATE on the windows it manages.
      if [[ $(xprop -id "$candidate" WM_STATE 2>/dev/null) == *'window state'* ]]; then
        echo "$candidate"
        return 0
      fi
    done
    sleep 0.1
  done
  fail "no window titled \"$title\" within 30 s; the window manager has: $(wmctrl -l -x 2>&1)"
}

# Waits up to 20 s for process $1, a child of this shell, to end after its
# window was closed, and sets exit_status to its exit status. Not for use in
# a command substitution: only the parent shell can wait for its child.
# shellcheck disable=SC2034 # exit_status is read by the caller.
wait_for_exit() {
  local pid=$1
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running 20 s after its window was closed"
  exit_status=0
  wait "$pid" || exit_status=$?
}
