#!/usr/bin/env bash
# Runs the globe sample host on a virtual X server (lavapipe): the sample
# globe, then the same host with its imagery from a loopback XYZ tile server.
# For each it waits until the host is ready, captures the window once the
# picture holds still, checks the title and that the globe's disc (pixels
# other than the space behind it) covers at least a fifth of the window, then
# closes the window as a window manager would and expects exit code 0. The
# sample must show its draped layers' magenta, the tile run the server's
# orange. A raster that GDAL
# opens but the globe cannot place makes the host print the job's error
# whole and exit non-zero.
#   screenshot_test.sh <vantrel-globe-host> <close_window.py> <tile_server.py>
set -euo pipefail
HOST="$1"
CLOSE="$2"
TILES="$3"
PYTHON=/usr/bin/python3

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
fail() { echo "screenshot test: $*" >&2; declare -F xvfb_state >/dev/null && xvfb_state >&2; [ -f "$WORK/host.log" ] && grep -v '^\[' "$WORK/host.log" >&2; exit 1; }

# shellcheck source=../../../support/start_xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../support/start_xvfb.sh"
start_xvfb

# shows <title> <colour or ""> <share> [host arguments...]: the disc covers
# at least a fifth of the window; a colour given must light at least
# 1/<share> of it.
shows() {
  local title="$1" colour="$2" share="$3"
  shift 3
  "$HOST" "$@" >"$WORK/host.log" 2>&1 &
  HOST_PID=$!
  local window
  window="$(wait_for_window "$HOST_PID" "$title")" || fail "the host ended before its window appeared"
  wait_until "$HOST_PID" 0.1 grep -q "^Ready" "$WORK/host.log" || fail "the host ended before the globe was shown"
  grep -q "^First frame after" "$WORK/host.log" || fail "no first frame was reported"
  grep -q "^Attribution: ." "$WORK/host.log" || fail "no attribution line"
  # Draped layers reach the screen a few frames after their jobs.
  wait_until "$HOST_PID" 0.1 grep -q "^Vector layers drawn" "$WORK/host.log" \
    || fail "the host ended before its layers were drawn"

  # Tiles arrive over a few frames.
  local shot="$WORK/shot.png"
  capture_when_still "$HOST_PID" "$window" "$shot" || fail "the host ended before '$title' held still"
  # Space: the colour of the window's top-left corner, outside the disc.
  local background covered lit=0 width height
  background="$(convert "$shot" -format '%[pixel:p{2,2}]' info:)"
  covered="$(convert "$shot" -fuzz 6% -fill black -opaque "$background" -fill white +opaque black \
              -format '%[fx:int(mean*w*h+0.5)]' info:)"
  read -r width height <<<"$(convert "$shot" -format '%w %h' info:)"
  if [ -n "$colour" ]; then
    lit="$(convert "$shot" -fuzz 12% -fill white -opaque "$colour" -fill black +opaque white \
            -format '%[fx:int(mean*w*h+0.5)]' info:)"
  fi
  echo "$title: ${width}x${height} window, space $background, disc on $covered px, $colour on $lit px"
  [ -n "${VANTREL_SCREENSHOT_DIR:-}" ] && cp "$shot" "$VANTREL_SCREENSHOT_DIR/$(echo "$title" | tr -c 'A-Za-z0-9\n' '_').png"
  [ $((covered * 5)) -ge $((width * height)) ] || fail "'$title': the disc covers less than a fifth of the window"
  if [ -n "$colour" ]; then
    [ $((lit * share)) -ge $((width * height)) ] || fail "'$title': too little $colour on the globe"
  fi

  "$PYTHON" "$CLOSE" "$window" || fail "could not ask the window to close"
  # A host that kept running after its window closed is ended by ctest's timeout.
  local status=0
  wait "$HOST_PID" || status=$?
  HOST_PID=""
  [ "$status" -eq 0 ] || fail "the host exited with $status"
}

# The sample's three small layers (22 km across) are a dot of magenta on
# the whole disc: a few dozen pixels of 1024 x 720.
shows "Vantrel Globe Host - sample" "#ff00ff" 40000

# The same host over a loopback XYZ server that answers every tile in orange;
# it outlives the longest the test may run and stops by itself only when orphaned.
"$PYTHON" "$TILES" "$WORK/port" "$WORK/served" 3600 &
SERVER_PID=$!
wait_until "$SERVER_PID" 0.1 test -s "$WORK/port" || fail "the tile server did not start"
VANTREL_GLOBE_TILES="http://127.0.0.1:$(head -n1 "$WORK/port")/{z}/{x}/{y}.png" \
  shows "Vantrel Globe Host - sample" "#ff8c00" 50
[ "$(cat "$WORK/served" 2>/dev/null || echo 0)" -gt 0 ] || fail "no tile was asked of the server"
grep -q "^Imagery: XYZ tiles from http://127.0.0.1:" "$WORK/host.log" || fail "the host did not name the tile server"
kill "$SERVER_PID" 2>/dev/null || true
SERVER_PID=""

# A raster without a coordinate system: GDAL opens it, the globe's job
# refuses it, and the host prints that error whole and fails.
printf 'P6\n4 4\n255\n' > "$WORK/unplaced.ppm"
head -c 48 /dev/zero >> "$WORK/unplaced.ppm"
STATUS=0
"$HOST" "$WORK/unplaced.ppm" >"$WORK/host.log" 2>&1 || STATUS=$?
[ "$STATUS" -ne 0 ] || fail "a raster the globe cannot place did not fail"
grep -q "unplaced.ppm: job failed: A coordinate system and geotransform are required for the raster\.$" "$WORK/host.log" \
  || fail "the job's error was not printed whole"
echo "screenshot test passed"
