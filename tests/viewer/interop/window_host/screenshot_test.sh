#!/usr/bin/env bash
# Runs the sample window host on a virtual X server: opens a polygon
# GeoPackage, captures the window, checks its title, that the polygon's
# default fill covers the square it should and that the first view fills the
# map as "Full Extent" does, then closes the window as a window manager would
# and expects exit code 0. A Shapefile cut in its last record opens too and
# the host says what stopped the read, as for a raster cut part way; a
# GeoPackage cut short does not, and the library's reason is said once, as it
# is for a CSV file without coordinate columns (naming the columns read as
# coordinates).
#   screenshot_test.sh <vantrel-window-host> <close_window.py>
set -euo pipefail
HOST="$1"
CLOSE="$2"
TITLE="Vantrel Window Host"
# The default polygon fill (style opacity 215) over the default map background.
FILL="rgb(205,216,213)"
# The default map background.
BACKGROUND="rgb(228,228,228)"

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
# Asks the host's window to close and waits for the host: its exit status in STATUS.
close_host() {
  "/usr/bin/python3" "$CLOSE" "$WINDOW" || fail "could not ask the window to close"
  STATUS=0
  wait "$HOST_PID" || STATUS=$?
  HOST_PID=""
}

# A 10 km square and a small square 20 km east of it: the square takes about
# a third of the map's width.
cat > "$WORK/polygons.geojson" <<'JSON'
{"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"big"},"geometry":{"type":"Polygon","coordinates":[[[0,0],[10000,0],[10000,10000],[0,10000],[0,0]]]}},
{"type":"Feature","properties":{"name":"small"},"geometry":{"type":"Polygon","coordinates":[[[29900,0],[30000,0],[30000,100],[29900,100],[29900,0]]]}}]}
JSON
ogr2ogr -q -f GPKG "$WORK/polygons.gpkg" "$WORK/polygons.geojson" -nln polygons -a_srs EPSG:3857

# shellcheck source=../../../support/start_xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../support/start_xvfb.sh"
start_xvfb

"$HOST" "$WORK/polygons.gpkg" >"$WORK/host.log" 2>&1 &
HOST_PID=$!

WINDOW="$(wait_for_window "$HOST_PID" "$TITLE")" || fail "the host ended before its window appeared"
[ "$(xdotool getwindowname "$WINDOW")" = "$TITLE" ] || fail "wrong window title"

# Capture until the map shows the fill (the first frames may still be empty).
FILLED=0
fill_shown() {
  import -window "$WINDOW" "$WORK/shot.png" 2>/dev/null || return 1
  convert "$WORK/shot.png" -fill black +opaque "$FILL" -fill white -opaque "$FILL" "$WORK/mask.png"
  FILLED="$(convert "$WORK/mask.png" -format '%[fx:int(mean*w*h+0.5)]' info:)"
  [ "$FILLED" -gt 1000 ]
}
wait_until "$HOST_PID" 0.5 fill_shown || fail "the host ended before the polygon fill appeared"

# The fill forms one square, a sixth to a third of the window wide (the docks
# take the rest of the width), filled solid (the outline and the small square
# add little).
read -r BOX_W BOX_H <<<"$(convert "$WORK/mask.png" -trim -format '%w %h' info:)"
WIDTH="$(convert "$WORK/shot.png" -format '%w' info:)"
echo "window ${WIDTH} px wide; fill ${FILLED} px in a ${BOX_W}x${BOX_H} box"
awk -v w="$BOX_W" -v h="$BOX_H" -v n="$FILLED" -v W="$WIDTH" 'BEGIN {
  ratio = w / h; share = w / W; solid = n / (w * h);
  exit !(ratio > 0.9 && ratio < 1.1 && share > 0.1 && share < 0.45 && solid > 0.9) }' \
  || fail "the fill does not cover the expected square"

# The first view shows the full extent with its 5 % margins on every side:
# the data (30 km wide, the square's 10 km high) spans 1/1.1 of the map's
# width or height, whichever limits, as after pressing "Full Extent".
# (Opening the mask drops the odd background-grey pixel of the docks' text.)
convert "$WORK/shot.png" -fill black +opaque "$BACKGROUND" -fill white -opaque "$BACKGROUND" "$WORK/map.png"
read -r MAP_W MAP_H <<<"$(convert "$WORK/map.png" -morphology Open Square:3 -trim -format '%w %h' info:)"
echo "map ${MAP_W}x${MAP_H} px"
awk -v w="$BOX_W" -v h="$BOX_H" -v mw="$MAP_W" -v mh="$MAP_H" 'BEGIN {
  across = 3 * w / mw; down = h / mh; filled = across > down ? across : down;
  expected = 1 / 1.1; exit !(filled > expected - 0.05 && filled < expected + 0.05) }' \
  || fail "the first view does not fill the map as Full Extent does"

# A host that kept running after its window closed is ended by ctest's timeout.
close_host
[ "$STATUS" -eq 0 ] || fail "the host exited with $STATUS"

# A Shapefile cut in its last record: what reads is shown, the read error is
# said once, and no cache is saved that would hide it at the next open.
printf '{"type":"FeatureCollection","features":[%s,%s,%s]}\n' \
  '{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1000,0]}}' \
  '{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[2000,0]}}' \
  '{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[3000,0]}}' > "$WORK/three.geojson"
ogr2ogr -q -f "ESRI Shapefile" "$WORK/cut.shp" "$WORK/three.geojson" -a_srs EPSG:3857
truncate -s 174 "$WORK/cut.shp"
"$HOST" "$WORK/cut.shp" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
WINDOW="$(wait_for_window "$HOST_PID" "$TITLE")" || fail "the host ended before the cut Shapefile's window appeared"
# The window shows before the load ends.
wait_until "$HOST_PID" 0.2 grep -q "read in part only" "$WORK/host.log" || fail "the cut Shapefile's load did not end"
[ "$(grep -c "read in part only" "$WORK/host.log")" -eq 1 ] || fail "the cut Shapefile's read error was not said once"
grep -q "cut.shp: read in part only: Error in fread() reading object of size 28 at offset 156 from .shp file$" \
  "$WORK/host.log" || fail "the cut Shapefile's read error was not named"
close_host
[ "$STATUS" -eq 0 ] || fail "the host exited with $STATUS after a file read in part"
[ -e "$WORK/cut.pgidx" ] && fail "a cache was saved from a read that failed"

# A six-band scene cut part way (a striped GeoTIFF loses its end): it loads,
# draws what reads, and the host says once, in the library's words, what
# did not; GDAL prints nothing of its own.
gdal_create -q -outsize 349 352 -bands 6 -burn 120 -a_srs EPSG:32725 -a_ullr 288776 9120761 298722 9110729 \
  "$WORK/scene-source.tif"
gdal_translate -q -co INTERLEAVE=PIXEL "$WORK/scene-source.tif" "$WORK/scene.tif"
truncate -s $(($(stat -c %s "$WORK/scene.tif") * 3 / 10)) "$WORK/scene.tif"
"$HOST" "$WORK/scene.tif" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
WINDOW="$(wait_for_window "$HOST_PID" "$TITLE")" || fail "the host ended before the cut scene's window appeared"
wait_until "$HOST_PID" 0.2 grep -q "read in part only" "$WORK/host.log" || fail "the cut scene's damage was not said"
sleep 2
[ "$(grep -c "read in part only" "$WORK/host.log")" -eq 1 ] || fail "the cut scene's damage was not said once"
grep -q "scene.tif: read in part only: GDAL RasterIO failed\. ..*" "$WORK/host.log" \
  || fail "the cut scene's damage was not said in the library's words"
grep -q "^ERROR " "$WORK/host.log" && fail "GDAL printed its own lines for the cut scene"
close_host
[ "$STATUS" -eq 0 ] || fail "the host exited with $STATUS after a scene read in part"

# GeoPackages with blobs cut behind their header (one polygon; every tenth
# of 10,000 points, which the map's windows pass over): the read error the
# drawing meets is said once, as the globe host says it, and those records
# are not said to be ones without a geometry.
ogr2ogr -q -f GPKG "$WORK/cutblob.gpkg" "$WORK/polygons.geojson" -a_srs EPSG:3857 -nln polygons
ogrinfo -q "$WORK/cutblob.gpkg" -sql "UPDATE polygons SET geom = substr(geom, 1, 40) WHERE fid = 2" >/dev/null
awk 'BEGIN { print "x,y"; for (i = 0; i < 10000; ++i) printf "%.1f,%.1f\n", (i % 100) / 10, int(i / 100) / 10 }' \
  >"$WORK/points.csv"
ogr2ogr -q -f GPKG "$WORK/cutpoints.gpkg" "$WORK/points.csv" -a_srs EPSG:4326 -nln points \
  -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y
ogrinfo -q "$WORK/cutpoints.gpkg" -sql "UPDATE points SET geom = substr(geom, 1, 8) WHERE fid % 10 = 0" >/dev/null
for name in cutblob cutpoints; do
  "$HOST" "$WORK/$name.gpkg" >"$WORK/host.log" 2>&1 &
  HOST_PID=$!
  WINDOW="$(wait_for_window "$HOST_PID" "$TITLE")" || fail "the host ended before $name's window appeared"
  wait_until "$HOST_PID" 0.2 grep -q "read in part only" "$WORK/host.log" || fail "$name's read error was not said"
  sleep 2
  [ "$(grep -c "read in part only" "$WORK/host.log")" -eq 1 ] || fail "$name's read error was not said once"
  grep -q "$name.gpkg: read in part only: Unable to read geometry$" "$WORK/host.log" \
    || fail "$name's read error was not named"
  grep -q "left out" "$WORK/host.log" && fail "$name's cut records were said to be ones without a geometry"
  close_host
  [ "$STATUS" -eq 0 ] || fail "the host exited with $STATUS after blobs it could not read"
done

# A GeoPackage cut to three quarters does not load: the library's reason is
# said in one line, which the host does not repeat, and the window stays up.
for i in $(seq 1 400); do echo "$i,\"POINT ($((i * 100)) $((i * 50)))\""; done | sed '1i name,WKT' > "$WORK/many.csv"
ogr2ogr -q -f GPKG "$WORK/many.gpkg" "$WORK/many.csv" -nln many -a_srs EPSG:3857
head -c $(($(stat -c %s "$WORK/many.gpkg") * 3 / 4)) "$WORK/many.gpkg" > "$WORK/cut.gpkg"
"$HOST" "$WORK/cut.gpkg" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
WINDOW="$(wait_for_window "$HOST_PID" "$TITLE")" || fail "the host ended before the cut GeoPackage's window appeared"
wait_until "$HOST_PID" 0.2 grep -q "^VantrelViewer_AddLayerFile: " "$WORK/host.log" \
  || fail "the cut GeoPackage's load did not end"
[ "$(grep -c "^VantrelViewer_AddLayerFile: .*malformed" "$WORK/host.log")" -eq 1 ] \
  || fail "the cut GeoPackage's reason was not said once"
grep -q "^vantrel-window-host:" "$WORK/host.log" && fail "the host repeated the library's reason"
grep -q "^ERROR\|^Warning" "$WORK/host.log" && fail "GDAL's messages reached the console"
close_host
[ "$STATUS" -eq 1 ] || fail "the host exited with $STATUS, not 1, after a file that did not load"

# A CSV file whose coordinate columns are named lat,lng: the library's reason
# names the columns read as coordinates, in the globe host's words.
printf 'name,lat,lng\na,45.5,7.25\n' > "$WORK/latlng.csv"
"$HOST" "$WORK/latlng.csv" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
WINDOW="$(wait_for_window "$HOST_PID" "$TITLE")" || fail "the host ended before the CSV's window appeared"
wait_until "$HOST_PID" 0.2 grep -q "^VantrelViewer_AddLayerFile: " "$WORK/host.log" || fail "the CSV's load did not end"
grep -qF "VantrelViewer_AddLayerFile: No coordinate columns found in the CSV file: geometry is read from a column named WKT, wkt, geometry, geom, the_geom, mygeom, *geometry or *geom*, or points from a longitude column named x, X, lon, Lon, LON, longitude, Longitude, LONGITUDE, coordx, CoordX, POINT_X or POINT_X* with a latitude column named y, Y, lat, Lat, LAT, latitude, Latitude, LATITUDE, coordy, CoordY, POINT_Y or POINT_Y* (* stands for any text)." \
  "$WORK/host.log" || fail "the CSV without coordinate columns was not told the names"
close_host
[ "$STATUS" -eq 1 ] || fail "the host exited with $STATUS, not 1, after a CSV without coordinate columns"
echo "screenshot test passed"
