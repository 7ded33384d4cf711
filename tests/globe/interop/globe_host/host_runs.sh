# Sourced by the globe sample host's tests, after they set HOST, CLOSE and
# PYTHON: a scratch folder WORK removed at exit with the host, the X server
# and a SERVER_PID still running; fail, which says why with the X server's
# state and what the host printed (its diagnostics lines left out); the X
# server itself; and the host's runs.

WORK="$(mktemp -d)"
XVFB_PID=""
HOST_PID=""
SERVER_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null || true
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "$(basename "$0" .sh | tr _ ' '): $*" >&2; declare -F xvfb_state >/dev/null && xvfb_state >&2; [ -f "$WORK/host.log" ] && grep -v '^\[' "$WORK/host.log" >&2; exit 1; }

# shellcheck source=../../../support/start_xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../support/start_xvfb.sh"
start_xvfb

# start_host <title> [host arguments...]: starts the host and sets WINDOW
# once its window is up and the host says it is ready.
start_host() {
  local title="$1"
  shift
  "$HOST" "$@" >"$WORK/host.log" 2>&1 &
  HOST_PID=$!
  WINDOW="$(wait_for_window "$HOST_PID" "$title")" || fail "the host ended before its window '$title' appeared"
  wait_for_line "^Ready" "the globe was shown"
}

# wait_for_line <pattern> <what>: until the host's output has the line.
wait_for_line() {
  wait_until "$HOST_PID" 0.1 grep -q "$1" "$WORK/host.log" || fail "the host ended before $2"
}

# close_host <status>: closes the window as a window manager would and
# expects the host to end with <status>.
close_host() {
  "$PYTHON" "$CLOSE" "$WINDOW" || fail "could not ask the window to close"
  local status=0
  wait "$HOST_PID" || status=$?
  HOST_PID=""
  [ "$status" -eq "$1" ] || fail "the host exited with $status, not $1"
}
