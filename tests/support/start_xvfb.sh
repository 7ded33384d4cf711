# Sourced by the sample hosts' screenshot tests: start_xvfb starts a virtual
# X server on a display it picks itself and exports DISPLAY, QT_QPA_PLATFORM
# and XDG_RUNTIME_DIR. It needs WORK (a scratch folder), sets XVFB_PID for
# the caller's clean-up and calls the caller's fail on giving up. It brings
# the waits of screen_waits.sh too.

# shellcheck source=screen_waits.sh
source "$(dirname "${BASH_SOURCE[0]}")/screen_waits.sh"

xvfb_answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }

start_xvfb() {
  # Other window tests start X servers at the same time; a server that loses
  # the race for its display number goes away after reporting it, so start
  # again until one answers.
  local attempt answered
  for attempt in 1 2 3 4 5; do
    rm -f "$WORK/display"
    exec 3> "$WORK/display"
    # -noreset: a server that resets when its last client (the check below)
    # leaves can drop a client that connects during the reset.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    exec 3>&-
    if wait_until "$XVFB_PID" 0.1 test -s "$WORK/display"; then
      export DISPLAY=":$(head -n1 "$WORK/display")"
      answered=""
      wait_until "$XVFB_PID" 0.1 xvfb_answers && answered=1
      # A server that answered may still be another test's on a display number
      # ours lost: keep it only if ours is still running a moment later.
      if [ -n "$answered" ]; then
        sleep 0.5
        kill -0 "$XVFB_PID" 2>/dev/null && xvfb_answers && break
      fi
    fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  [ -n "$XVFB_PID" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  export QT_QPA_PLATFORM=xcb
  export XDG_RUNTIME_DIR="$WORK/runtime"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

# For a failure message: whether the server still runs, and what it logged.
xvfb_state() {
  if [ -n "${XVFB_PID:-}" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    echo "X server $DISPLAY (pid $XVFB_PID) is running"
  else
    echo "X server ${DISPLAY:-?} has ended"
  fi
  [ -s "$WORK/xvfb.log" ] && tail -n 20 "$WORK/xvfb.log"
  return 0
}
