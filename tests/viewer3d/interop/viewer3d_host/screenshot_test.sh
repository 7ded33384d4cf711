#!/usr/bin/env bash
# Runs the 3D sample host on a virtual X server (lavapipe): the sample scene,
# its DEM and imagery named by relative paths, and a point cloud made here. For each it waits until the host reports the
# data drawn, captures the window, checks its title, that pixels other than
# the background cover at least a third of the window and that the data's
# bounds span at least half of its width or height (the point
# cloud's single-pixel points light at least 1/24 of the window), then closes the window
# as a window manager would and expects exit code 0. A file that cannot be
# loaded makes the host print the error whole with the file's name and keep
# its window up (exit code 1 once closed); those waits end on what the host
# prints or on its end, with ctest's timeout as the only clock. A GeoJSON file,
# also one named .json, a TopoJSON file, a Shapefile and a GeoPackage without
# rasters are said to be for the 2D and globe hosts at once, told by what
# they hold (a tileset's extras never make it one; a GeoPackage DEM is
# shown); a FIFO or a device is refused at once.
#   screenshot_test.sh <vantrel-viewer3d-host> <close_window.py> <make_sample.py>
set -euo pipefail
HOST="$1"
CLOSE="$2"
SAMPLE="$3"
PYTHON=/usr/bin/python3

WORK="$(mktemp -d)"
XVFB_PID=""
HOST_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "screenshot test: $*" >&2; declare -F xvfb_state >/dev/null && xvfb_state >&2; [ -f "$WORK/host.log" ] && cat "$WORK/host.log" >&2; exit 1; }

# shellcheck source=../../../support/start_xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../support/start_xvfb.sh"
start_xvfb

# shows <title> <ready line> <share> [host arguments...]: data must cover at
# least 1/<share> of the window.
shows() {
  local title="$1" ready="$2" share="$3"
  shift 3
  "$HOST" "$@" >"$WORK/host.log" 2>&1 &
  HOST_PID=$!
  local window
  window="$(wait_for_window "$HOST_PID" "$title")" || fail "the host ended before its window appeared"
  # The host says when the data is loaded (and, for tiles, drawn).
  wait_until "$HOST_PID" 0.1 grep -q "^${ready}" "$WORK/host.log" \
    || fail "the host ended before the data was shown"

  local shot="$WORK/shot.png" covered=0 span=0
  capture_when_still "$HOST_PID" "$window" "$shot" || fail "the host ended before '$title' held still"
  # Background: the colour of the window's top-left corner (the clear colour
  # above the data); everything further than 6 % from it is data.
  local background
  background="$(convert "$shot" -format '%[pixel:p{2,2}]' info:)"
  convert "$shot" -fuzz 6% -fill black -opaque "$background" -fill white +opaque black "$WORK/mask.png"
  read -r width height <<<"$(convert "$shot" -format '%w %h' info:)"
  covered="$(convert "$WORK/mask.png" -format '%[fx:int(mean*w*h+0.5)]' info:)"
  read -r box_w box_h <<<"$(convert "$WORK/mask.png" -trim -format '%w %h' info:)"
  echo "$title: ${width}x${height} window, background $background, data on $covered px in a ${box_w}x${box_h} box"
  [ -n "${VANTREL_SCREENSHOT_DIR:-}" ] && cp "$shot" "$VANTREL_SCREENSHOT_DIR/$(echo "$title" | tr -c 'A-Za-z0-9\n' '_').png"
  awk -v s="$share" -v n="$covered" -v w="$width" -v h="$height" -v bw="$box_w" -v bh="$box_h" 'BEGIN {
    exit !(n * s >= w * h && (bw * 2 >= w || bh * 2 >= h)) }' \
    || fail "'$title' does not fill the window"

  "$PYTHON" "$CLOSE" "$window" || fail "could not ask the window to close"
  # A host that kept running after its window closed is ended by ctest's timeout.
  local status=0
  wait "$HOST_PID" || status=$?
  HOST_PID=""
  [ "$status" -eq 0 ] || fail "the host exited with $status"
}

shows "Vantrel 3D Host - sample" "Tiles drawn" 3
# A DEM and its imagery named relative to the current folder, in folders of
# their own: the host hands the library absolute paths. A file that is not
# there is named, and the host ends at once.
mkdir "$WORK/dem" "$WORK/img"
cp "$(dirname "$HOST")/data/dem.tif" "$WORK/dem/dem.tif"
cp "$(dirname "$HOST")/data/ortho.tif" "$WORK/img/ortho.tif"
cd "$WORK"
shows "Vantrel 3D Host - dem.tif" "Ready" 6 dem/dem.tif img/ortho.tif
# Imagery cut part way (a striped GeoTIFF loses its end) is draped where it
# reads; the host says once, in the other hosts' words, what did not, and
# GDAL prints nothing of its own.
cp img/ortho.tif img/cut.tif
truncate -s $(($(stat -c %s img/cut.tif) * 4 / 10)) img/cut.tif
shows "Vantrel 3D Host - dem.tif" "Ready" 6 dem/dem.tif img/cut.tif
[ "$(grep -c "read in part only" "$WORK/host.log")" -eq 1 ] \
  && grep -q "^vantrel-viewer3d-host: .*/img/cut.tif: read in part only: GDAL RasterIO failed\. ." "$WORK/host.log" \
  || fail "the cut imagery's damage was not said once in the library's words"
grep -q "^ERROR\|^Warning" "$WORK/host.log" && fail "GDAL's messages on the cut imagery reached the console"
STATUS=0
"$HOST" dem/dem.tif img/missing.tif >"$WORK/host.log" 2>&1 || STATUS=$?
[ "$STATUS" -eq 1 ] && grep -q "^vantrel-viewer3d-host: img/missing.tif: No such file or directory$" "$WORK/host.log" \
  || fail "the missing imagery was not named"
# A working folder removed under the host has no name to resolve against:
# said as such, not as a path too long.
mkdir "$WORK/gone"
STATUS=0
(cd "$WORK/gone" && rmdir "$WORK/gone" && exec "$HOST" ../dem/dem.tif) >"$WORK/host.log" 2>&1 || STATUS=$?
[ "$STATUS" -eq 1 ] \
  && grep -q "^vantrel-viewer3d-host: the current folder no longer exists: cannot resolve ../dem/dem.tif$" "$WORK/host.log" \
  || fail "the removed working folder was not named"
# Vector files are for the 2D and globe hosts, told by what they hold (a
# GeoJSON named .json is no tileset): said at once, before any window opens.
printf '{"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"asset": 1}, "geometry": {"type": "Point", "coordinates": [8.5, 47.3]}}]}\n' >"$WORK/map.geo.json"
cp "$WORK/map.geo.json" "$WORK/map.geojson"
for vector in map.geo.json map.geojson; do
  STATUS=0
  "$HOST" "$vector" >"$WORK/host.log" 2>&1 || STATUS=$?
  [ "$STATUS" -eq 1 ] \
    && grep -q "^vantrel-viewer3d-host: $vector: a GeoJSON vector file; .* shown by the 2D host .* and the globe host" "$WORK/host.log" \
    && ! grep -q "ERROR\|asset: expected" "$WORK/host.log" \
    || fail "the vector file $vector was not sent to the 2D and globe hosts"
done
# Only the members at the top of a file tell what it is: a TopoJSON named as
# such, also as .json; a GeoJSON whose type follows its features; a
# Shapefile by its name and by its first bytes. A FIFO and a device are
# refused with their kind, at once (a read of either would never end).
printf '{"type": "Topology", "objects": {}, "arcs": []}\n' >"$WORK/world.topojson"
cp "$WORK/world.topojson" "$WORK/world.json"
printf '{"features": [{"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": [8.5, 47.3]}}], "type": "FeatureCollection"}\n' >"$WORK/late.json"
for part in shp shx dbf prj; do cp "$(dirname "$HOST")/data/buildings.$part" "$WORK/buildings.$part"; done
cp "$WORK/buildings.shp" "$WORK/buildings.bin"
# A GeoPackage of vector data, also under another name; one holding an
# elevation coverage is a DEM (below).
ogr2ogr -f GPKG "$WORK/buildings.gpkg" "$WORK/buildings.shp" || fail "ogr2ogr could not write a GeoPackage"
cp "$WORK/buildings.gpkg" "$WORK/buildings.db"
mkfifo "$WORK/pipe.json"
while IFS='|' read -r file said; do
  STATUS=0
  timeout 60 "$HOST" "$file" </dev/null >"$WORK/host.log" 2>&1 || STATUS=$?
  [ "$STATUS" -eq 1 ] && grep -qF "vantrel-viewer3d-host: $file: $said" "$WORK/host.log" \
    || fail "$file was not refused at once as $said (exit $STATUS)"
done <<'CASES'
world.topojson|a TopoJSON vector file; the 3D host shows
world.json|a TopoJSON vector file; the 3D host shows
late.json|a GeoJSON vector file; the 3D host shows
buildings.shp|a Shapefile vector file; the 3D host shows
buildings.bin|a Shapefile vector file; the 3D host shows
buildings.gpkg|a GeoPackage vector file; the 3D host shows
buildings.db|a GeoPackage vector file; the 3D host shows
pipe.json|a FIFO, not a regular file
/dev/zero|a character device, not a regular file
CASES
gdal_translate -q -of GPKG dem/dem.tif dem/dem.gpkg || fail "gdal_translate could not write a GeoPackage DEM"
shows "Vantrel 3D Host - dem.gpkg" "Ready" 6 dem/dem.gpkg
cd - >/dev/null
# A tileset whose own members hold what reads as GeoJSON (extras with a
# polygon's "type", before its asset) is still a tileset.
cp -r "$(dirname "$HOST")/data/tileset" "$WORK/extras"
"$PYTHON" - "$WORK/extras/tileset.json" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    tileset = json.load(f)
polygon = {"type": "Polygon", "coordinates": [[[8.5, 47.3], [8.6, 47.3], [8.6, 47.4], [8.5, 47.3]]]}
tileset["root"]["extras"] = polygon
with open(sys.argv[1], "w") as f:
    json.dump(dict({"extras": polygon}, **tileset), f)
PY
shows "Vantrel 3D Host - tileset.json" "Tiles drawn" 3 "$WORK/extras/tileset.json"
"$PYTHON" "$SAMPLE" --las "$WORK/cloud.las" 40000
# Points are single pixels: they light a part of the area they span.
shows "Vantrel 3D Host - cloud.las" "Ready" 24 "$WORK/cloud.las"

# fails <title> <file> <pattern>: the host prints the load's error (a line
# matching <pattern>, and no escaped new line), keeps its window up, and
# ends with 1 once the window is closed.
fails() {
  local title="$1" file="$2" pattern="$3" window
  "$HOST" "$file" >"$WORK/host.log" 2>&1 &
  HOST_PID=$!
  window="$(wait_for_window "$HOST_PID" "$title")" || fail "the host ended before its window '$title' appeared"
  wait_until "$HOST_PID" 0.1 grep -q "^Not everything could be shown" "$WORK/host.log" \
    || fail "'$title': the host ended after a failed load"
  grep -q "$pattern" "$WORK/host.log" || fail "'$title': the load error was not printed"
  grep -q '\\n' "$WORK/host.log" && fail "'$title': the error kept escaped new lines"
  kill -0 "$HOST_PID" 2>/dev/null || fail "'$title': the window did not stay up"
  "$PYTHON" "$CLOSE" "$window" || fail "could not ask the window to close"
  local status=0
  wait "$HOST_PID" || status=$?
  HOST_PID=""
  [ "$status" -eq 1 ] || fail "'$title': the host exited with $status, not 1"
}

# A DEM that is no raster, and a model that is no model: its tile fails in
# the stream over the sample terrain.
echo "not a raster" > "$WORK/broken.tif"
fails "Vantrel 3D Host - broken.tif" "$WORK/broken.tif" "^vantrel-viewer3d-host: .*broken.tif: ."
printf 'glTF\001\000\000\000\024\000\000\000\000\000\000\000\000\000\000\000' > "$WORK/broken.glb"
fails "Vantrel 3D Host - broken.glb" "$WORK/broken.glb" "^vantrel-viewer3d-host: .*broken.glb: ."
# A tileset without a georeference sits at the Earth's centre: said with
# where it lies, not after the tiles' wait.
cp "$(dirname "$HOST")/data/tower.glb" "$WORK/tower.glb"
printf '{"asset": {"version": "1.1"}, "geometricError": 0, "root": {"boundingVolume": {"sphere": [0, 0, 0, 50]}, "geometricError": 0, "refine": "ADD", "content": {"uri": "tower.glb"}}}\n' >"$WORK/centre.json"
fails "Vantrel 3D Host - centre.json" "$WORK/centre.json" \
  "^vantrel-viewer3d-host: .*centre.json: Tileset has no georeference: its root volume lies at the Earth's centre, [0-9.]* km from the scene"
echo "screenshot test passed"
