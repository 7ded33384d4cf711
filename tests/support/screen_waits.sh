# Waits of the sample hosts' screenshot tests, sourced through start_xvfb.sh.
# None has a clock: a loaded machine makes a wait longer, never a failure, and
# ctest's timeout ends a wait that never finishes.

# wait_until <pid> <seconds> <command...>: runs the command every <seconds>
# until it succeeds (0), or until process <pid> has ended and one last run
# fails too (1).
wait_until() {
  local pid="$1" step="$2"
  shift 2
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      "$@"
      return
    fi
    sleep "$step"
  done
}

# capture_when_still <pid> <window> <shot>: captures the window into <shot>
# until two captures in a row are the same and show more than one colour (the
# first frame may not be drawn yet, later ones may still be arriving, the
# camera may still be moving); 1 when <pid> ended first.
capture_when_still() {
  local pid="$1" window="$2" shot="$3"
  rm -f "$shot" "$shot.previous"
  wait_until "$pid" 0.5 capture_matches_previous "$window" "$shot"
}

capture_matches_previous() {
  local window="$1" shot="$2"
  if [ -f "$shot" ]; then mv "$shot" "$shot.previous"; fi
  import -window "$window" "$shot" 2>/dev/null || return 1
  [ -f "$shot.previous" ] && [ "$(compare -metric AE "$shot" "$shot.previous" null: 2>&1 || true)" = "0" ] \
    && [ "$(identify -format '%k' "$shot" 2>/dev/null || echo 0)" -gt 1 ]
}

# wait_for_window <pid> <title>: prints the id of the window titled exactly
# <title> once there is one; 1 when <pid> ended first. It searches again until
# found: a search aborts with BadWindow when one of Qt's start-up windows goes
# while the tree is being walked.
wait_for_window() {
  wait_until "$1" 0.1 window_titled "$2"
}

window_titled() {
  local id
  id="$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)" || true
  [ -n "$id" ] && echo "$id"
}
