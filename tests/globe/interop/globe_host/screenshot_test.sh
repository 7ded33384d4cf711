#!/usr/bin/env bash
# Runs the globe sample host on a virtual X server (lavapipe): the sample
# globe, the same host with its imagery from a loopback XYZ tile server, and
# a file of polygons all over the Earth. For each it waits until the host is
# ready, captures the window once the picture holds still, checks the title
# and that the globe's disc (pixels other than the space behind it) covers at
# least a fifth of the window, then closes the window as a window manager
# would and expects exit code 0. The sample must show its draped layers'
# magenta, the tile run the server's orange; the world-wide polygons, whose
# fill the globe refuses, their yellow outlines on a globe that fills the
# window's height (as TopoJSON too, read as longitude and latitude); boxes
# too large to fill, which the host counts as outlines, framed on the
# equator; boxes over North America with two small ones across 180 degrees,
# framed with North America in the middle; a country with far islands,
# framed on its mainland; a DEM alone, coloured by its heights. A Shapefile
# cut in the middle, a GeoPackage cut short and a layer past the complete
# load's limit are each said once, with no raw GDAL line of the host's. A
# raster that GDAL opens but the globe cannot place makes the host print the job's error whole and keep
# its window up (exit code 1 once closed), as do FIFOs where GDAL would read
# them and a file beyond the layer limit, each said in one line; a FIFO
# argument is refused at once. Waits end on what the host prints
# or on its end; ctest's timeout is the only clock.
#   screenshot_test.sh <vantrel-globe-host> <close_window.py> <tile_server.py>
set -euo pipefail
HOST="$1"
CLOSE="$2"
TILES="$3"
PYTHON=/usr/bin/python3

# shellcheck source=host_runs.sh
source "$(dirname "${BASH_SOURCE[0]}")/host_runs.sh"

# shows <title> <colour or ""> <share> <span> [host arguments...]: the disc
# covers at least a fifth of the window and spans at least <span> % of its
# shorter side; a colour given must light at least 1/<share> of it.
shows() {
  local title="$1" colour="$2" share="$3" span="$4"
  shift 4
  start_host "$title" "$@"
  local window="$WINDOW"
  # On a busy machine the first frame can come after the layers are ready.
  wait_for_line "^First frame after" "it reported its first frame"
  grep -q "^Attribution: ." "$WORK/host.log" || fail "no attribution line"
  # Draped layers reach the screen a few frames after their jobs.
  wait_for_line "^Vector layers drawn" "its layers were drawn"

  # Tiles arrive over a few frames.
  local shot="$WORK/shot.png"
  capture_when_still "$HOST_PID" "$window" "$shot" || fail "the host ended before '$title' held still"
  # Space: the colour of the window's top-left corner, outside the disc.
  local background covered lit=0 width height box_w box_h
  background="$(convert "$shot" -format '%[pixel:p{2,2}]' info:)"
  convert "$shot" -fuzz 6% -fill black -opaque "$background" -fill white +opaque black "$WORK/mask.png"
  covered="$(convert "$WORK/mask.png" -format '%[fx:int(mean*w*h+0.5)]' info:)"
  read -r box_w box_h <<<"$(convert "$WORK/mask.png" -trim -format '%w %h' info:)"
  read -r width height <<<"$(convert "$shot" -format '%w %h' info:)"
  if [ -n "$colour" ]; then
    lit="$(convert "$shot" -fuzz 12% -fill white -opaque "$colour" -fill black +opaque white \
            -format '%[fx:int(mean*w*h+0.5)]' info:)"
  fi
  echo "$title: ${width}x${height} window, space $background, disc on $covered px in ${box_w}x${box_h}," \
       "$colour on $lit px"
  [ -n "${VANTREL_SCREENSHOT_DIR:-}" ] && cp "$shot" "$VANTREL_SCREENSHOT_DIR/$(echo "$title" | tr -c 'A-Za-z0-9\n' '_').png"
  [ $((covered * 5)) -ge $((width * height)) ] || fail "'$title': the disc covers less than a fifth of the window"
  local shorter=$((width < height ? width : height))
  [ $((box_w * 100)) -ge $((shorter * span)) ] && [ $((box_h * 100)) -ge $((shorter * span)) ] \
    || fail "'$title': the disc spans less than $span % of the window's shorter side"
  if [ -n "$colour" ]; then
    [ $((lit * share)) -ge $((width * height)) ] || fail "'$title': too little $colour on the globe"
  fi

  close_host 0
}

# The sample's three small layers (22 km across) are a dot of magenta on
# the whole disc: a few dozen pixels of 1024 x 720.
shows "Vantrel Globe Host - sample" "#ff00ff" 40000 0

# The same host over a loopback XYZ server that answers every tile in orange;
# it outlives the longest the test may run and stops by itself only when orphaned.
"$PYTHON" "$TILES" "$WORK/port" "$WORK/served" 3600 &
SERVER_PID=$!
wait_until "$SERVER_PID" 0.1 test -s "$WORK/port" || fail "the tile server did not start"
VANTREL_GLOBE_TILES="http://127.0.0.1:$(head -n1 "$WORK/port")/{z}/{x}/{y}.png" \
  shows "Vantrel Globe Host - sample" "#ff8c00" 50 0
[ "$(cat "$WORK/served" 2>/dev/null || echo 0)" -gt 0 ] || fail "no tile was asked of the server"
grep -q "^Imagery: XYZ tiles from http://127.0.0.1:" "$WORK/host.log" || fail "the host did not name the tile server"
kill "$SERVER_PID" 2>/dev/null || true
SERVER_PID=""

# Boxes of 4 by 4 degrees every 18 degrees over the whole Earth: each one
# fills, together they pass the fill's vertex limit for one layer, so the
# host loads them again as outlines and says why, and frames the globe whole.
{
  printf '{"type":"FeatureCollection","features":['
  sep=""
  for lat in $(seq -72 18 72); do
    for lon in $(seq -171 18 171); do
      printf '%s{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[%d,%d],[%d,%d],[%d,%d],[%d,%d],[%d,%d]]]}}' \
        "$sep" $((lon - 2)) $((lat - 2)) $((lon + 2)) $((lat - 2)) $((lon + 2)) $((lat + 2)) $((lon - 2)) $((lat + 2)) \
        $((lon - 2)) $((lat - 2))
      sep=","
    done
  done
  printf ']}\n'
} > "$WORK/world.geojson"
ogr2ogr -q -f GPKG "$WORK/world.gpkg" "$WORK/world.geojson" -nln boxes -a_srs EPSG:4326
shows "Vantrel Globe Host - world.gpkg" "#ffd400" 400 90 "$WORK/world.gpkg"
grep -q "world.gpkg: layer 0 drawn as outlines, the globe cannot fill it: Feature [0-9]*: Layer fill exceeds the 2,000,000 vertex limit\." \
  "$WORK/host.log" || fail "the host did not say why the layer is drawn as outlines"
grep -q "^Loaded: .*world.gpkg, layer 0 (outlines)$" "$WORK/host.log" || fail "the host did not say what it loaded"
grep -q '^\[' "$WORK/host.log" && fail "the globe's diagnostics reached the console"

# The same boxes as TopoJSON, which carries no coordinate system: the host
# reads it as longitude and latitude and loads it as outlines too.
{
  printf '{"type":"Topology","arcs":['
  sep=""
  for lat in $(seq -72 18 72); do
    for lon in $(seq -171 18 171); do
      printf '%s[[%d,%d],[%d,%d],[%d,%d],[%d,%d],[%d,%d]]' "$sep" $((lon - 2)) $((lat - 2)) $((lon + 2)) $((lat - 2)) \
        $((lon + 2)) $((lat + 2)) $((lon - 2)) $((lat + 2)) $((lon - 2)) $((lat - 2))
      sep=","
    done
  done
  printf '],"objects":{"boxes":{"type":"GeometryCollection","geometries":['
  for i in $(seq 0 179); do
    printf '%s{"type":"Polygon","arcs":[[%d]]}' "$([ "$i" -gt 0 ] && echo ,)" "$i"
  done
  printf ']}}}\n'
} > "$WORK/world.topojson"
start_host "Vantrel Globe Host - world.topojson" "$WORK/world.topojson"
grep -q "^Loaded: .*world.topojson, layer 0 (outlines)$" "$WORK/host.log" || fail "the TopoJSON layer was not loaded"
close_host 0

# Boxes of 40 by 30 degrees over the whole Earth: each lies beyond the fill's
# extent, so the layer loads filled with every box an outline, which the host
# says. It is framed on the middle of its latitudes, the equator, which then
# crosses the middle of the window.
{
  printf '{"type":"FeatureCollection","features":['
  sep=""
  for lat in -60 -30 0 30; do
    for lon in $(seq -180 40 140); do
      printf '%s{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[%d,%d],[%d,%d],[%d,%d],[%d,%d],[%d,%d]]]}}' \
        "$sep" "$lon" "$lat" $((lon + 40)) "$lat" $((lon + 40)) $((lat + 30)) "$lon" $((lat + 30)) "$lon" "$lat"
      sep=","
    done
  done
  printf ']}\n'
} > "$WORK/large.geojson"
shows "Vantrel Globe Host - large.geojson" "#ffd400" 1000 90 "$WORK/large.geojson"
grep -q "^Loaded: .*large.geojson, layer 0$" "$WORK/host.log" || fail "the large boxes were not loaded filled"
grep -q "^36 of 36 polygons drawn as outlines: beyond the fill's extent or detail limit$" "$WORK/host.log" \
  || fail "the host did not say that the boxes are outlines"
read -r width height <<<"$(convert "$WORK/shot.png" -format '%w %h' info:)"
equator="$(convert "$WORK/shot.png" -crop "${width}x9+0+$((height / 2 - 4))" +repage -fuzz 12% -fill white -opaque "#ffd400" \
  -fill black +opaque white -scale "${width}x1!" -threshold 0 -format '%[fx:int(mean*w+0.5)]' info:)"
echo "large.geojson: the equator lights $equator of $width columns across the middle"
[ $((equator * 5)) -ge $((height * 2)) ] || fail "the world-wide boxes are not framed on the equator"

# Boxes over North America and two small ones at 178 degrees west and 179.5
# east, as Alaska's islands lie: the layer's extent spans the whole circle
# of longitudes, but the data covers one arc across 180 degrees, whose middle
# the host frames. North America is then on the near side, around the middle
# of the window, not at the limb.
{
  echo "name,WKT"
  for lon in $(seq -124 8 -76); do
    for lat in 26 34 42 50; do
      echo "$lon $lat,\"POLYGON (($lon $lat,$((lon + 6)) $lat,$((lon + 6)) $((lat + 6)),$lon $((lat + 6)),$lon $lat))\""
    done
  done
  echo 'west,"POLYGON ((-178.5 51,-177.5 51,-177.5 52,-178.5 52,-178.5 51))"'
  echo 'east,"POLYGON ((179.2 51,179.8 51,179.8 52,179.2 52,179.2 51))"'
} > "$WORK/across.csv"
ogr2ogr -q -f GPKG "$WORK/across.gpkg" "$WORK/across.csv" -nln boxes -a_srs EPSG:4326
shows "Vantrel Globe Host - across.gpkg" "#ffd400" 100 90 "$WORK/across.gpkg"
grep -q "^Loaded: .*across.gpkg, layer 0$" "$WORK/host.log" || fail "the boxes across 180 degrees were not loaded filled"
lit_in() {
  convert "$WORK/shot.png" "$@" +repage -fuzz 12% -fill white -opaque "#ffd400" -fill black +opaque white \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
all="$(lit_in)"
middle="$(lit_in -gravity center -crop 50%x50%+0+0)"
echo "across.gpkg: $middle of $all yellow pixels in the middle half of the window's width and height"
[ $((middle * 4)) -ge $((all * 3)) ] || fail "the boxes across 180 degrees are not framed in the middle of the window"

# A country with far islands, as the US lies: a mainland of boxes, Alaska,
# Hawaii, the Aleutians across 180 degrees, Guam and Samoa, and a point
# beyond the longitudes the globe takes. The camera goes where most of the
# data lies: the mainland in the middle of the window, not at the limb of a
# view on the Pacific. (Boxes this large stay outlines, which drape at once.)
{
  echo "name,WKT"
  for lon in $(seq -124 12 -76); do
    for lat in 25 37; do
      echo "$lon $lat,\"POLYGON (($lon $lat,$((lon + 11)) $lat,$((lon + 11)) $((lat + 11)),$lon $((lat + 11)),$lon $lat))\""
    done
  done
  echo 'alaska,"POLYGON ((-168 55,-141 55,-141 71,-168 71,-168 55))"'
  echo 'hawaii,"POLYGON ((-160 19,-155 19,-155 22,-160 22,-160 19))"'
  echo 'aleutians west,"POLYGON ((172 51,180 51,180 53,172 53,172 51))"'
  echo 'aleutians east,"POLYGON ((-180 51,-165 51,-165 54,-180 54,-180 51))"'
  echo 'guam,"POLYGON ((144.6 13.2,145 13.2,145 13.7,144.6 13.7,144.6 13.2))"'
  echo 'samoa,"POLYGON ((-170.9 -14.4,-169.4 -14.4,-169.4 -14.1,-170.9 -14.1,-170.9 -14.4))"'
  echo 'nowhere,"POINT (1e17 40)"'
} > "$WORK/states.csv"
ogr2ogr -q -f GPKG "$WORK/states.gpkg" "$WORK/states.csv" -nln states -a_srs EPSG:4326
shows "Vantrel Globe Host - states.gpkg" "#ffd400" 400 90 "$WORK/states.gpkg"
all="$(lit_in)"
middle="$(lit_in -gravity center -crop 50%x50%+0+0)"
echo "states.gpkg: $middle of $all yellow pixels in the middle half of the window's width and height"
[ $((middle * 4)) -ge $((all * 3)) ] || fail "the mainland is not framed in the middle of the window"

# A DEM alone is coloured over its own heights: hills in the middle of the
# Atlantic, framed whole. Under imagery (the sample) it is shaded only.
awk 'BEGIN {
  print "ncols 240"; print "nrows 160"; print "xllcorner -40"; print "yllcorner -10"; print "cellsize 0.25"
  for (r = 0; r < 160; ++r) {
    line = ""
    for (c = 0; c < 240; ++c) line = line sprintf("%.1f ", 1500 + 1400 * sin(c / 19.0) * cos(r / 13.0))
    print line
  }
}' > "$WORK/relief.asc"
gdal_translate -q -of GTiff -ot Float32 -a_srs EPSG:4326 "$WORK/relief.asc" "$WORK/relief.tif"
start_host "Vantrel Globe Host - relief.tif" "$WORK/relief.tif"
grep -q "^Loaded: .*relief.tif (terrain)$" "$WORK/host.log" || fail "the DEM was not loaded"
capture_when_still "$HOST_PID" "$WINDOW" "$WORK/shot.png" || fail "the host ended before the DEM held still"
[ -n "${VANTREL_SCREENSHOT_DIR:-}" ] && cp "$WORK/shot.png" "$VANTREL_SCREENSHOT_DIR/relief.png"
# In one flat colour the middle of the window holds that colour and space.
colours="$(convert "$WORK/shot.png" -gravity center -crop 50%x50%+0+0 +repage +dither -posterize 8 -unique-colors \
  -format '%w' info:)"
echo "relief.tif: $colours colours in the middle of the window"
[ "$colours" -gt 6 ] || fail "the lone DEM is not coloured by its heights"
close_host 0

# A six-band scene cut part way (a striped GeoTIFF loses its end) loads as
# imagery and draws what reads; the host says once, in the library's words,
# what did not, and GDAL prints nothing of its own.
gdal_create -q -outsize 349 352 -bands 6 -burn 120 -a_srs EPSG:4326 -a_ullr 10 50 20 40 "$WORK/scene-source.tif"
gdal_translate -q -co INTERLEAVE=PIXEL "$WORK/scene-source.tif" "$WORK/scene.tif"
truncate -s $(($(stat -c %s "$WORK/scene.tif") * 3 / 10)) "$WORK/scene.tif"
start_host "Vantrel Globe Host - scene.tif" "$WORK/scene.tif"
grep -q "^Loaded: .*scene.tif (imagery)$" "$WORK/host.log" || fail "the cut scene was not loaded"
[ "$(grep -c "read in part only" "$WORK/host.log")" -eq 1 ] \
  && grep -q "scene.tif: read in part only: GDAL RasterIO failed\. ." "$WORK/host.log" \
  || fail "the cut scene's damage was not said once in the library's words"
grep -q "^ERROR\|^Warning" "$WORK/host.log" && fail "GDAL's messages on the cut scene reached the console"
close_host 0

# A raster without a coordinate system: GDAL opens it, the globe's job
# refuses it, and the host prints that error whole and keeps its window up.
# A FIFO where GDAL would read it, in a folder or as a Shapefile's table, is
# refused by the globe before the host opens anything, with one line naming
# it; the host goes on with the other files. Of 17 more files the last finds
# the globe's 16 layers taken and gets one line too.
printf 'P6\n4 4\n255\n' > "$WORK/unplaced.ppm"
head -c 48 /dev/zero >> "$WORK/unplaced.ppm"
mkdir "$WORK/folder" "$WORK/side"
ogr2ogr -q -f "ESRI Shapefile" "$WORK/folder/a.shp" "$WORK/world.geojson"
mkfifo "$WORK/folder/z.shp"
ogr2ogr -q -f "ESRI Shapefile" "$WORK/side/g.shp" "$WORK/world.geojson"
rm "$WORK/side/g.dbf"
mkfifo "$WORK/side/g.dbf"
# A Shapefile cut in its last record loads what reads and says what stopped it.
printf '{"type":"FeatureCollection","features":[%s,%s,%s]}\n' \
  '{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,45]}}' \
  '{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[2,45]}}' \
  '{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[3,45]}}' > "$WORK/three.geojson"
ogr2ogr -q -f "ESRI Shapefile" "$WORK/cut.shp" "$WORK/three.geojson"
truncate -s 174 "$WORK/cut.shp"
small=("$WORK/cut.shp")
for i in $(seq 2 17); do
  printf '{"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[%d,45]}}]}\n' \
    "$i" > "$WORK/small$i.geojson"
  small+=("$WORK/small$i.geojson")
done
start_host "Vantrel Globe Host - unplaced.ppm and 19 more" "$WORK/unplaced.ppm" "$WORK/folder" "$WORK/side/g.shp" "${small[@]}"
grep -q "unplaced.ppm: job failed: A coordinate system and geotransform are required for the raster\.$" "$WORK/host.log" \
  || fail "the job's error was not printed whole"
[ "$(grep -c "where GDAL reads the folder" "$WORK/host.log")" -eq 1 ] \
  && grep -qF "$WORK/folder: A FIFO, socket or device where GDAL reads the folder $WORK/folder: z.shp" "$WORK/host.log" \
  || fail "the FIFO in the folder was not named in one line"
grep -q "^ERROR" "$WORK/host.log" && fail "GDAL printed a refusal of its own"
grep -qF "$WORK/side/g.shp: A FIFO, socket or device where GDAL looks for a side file of $WORK/side/g.shp: g.dbf" \
  "$WORK/host.log" || fail "the FIFO beside the Shapefile was not named"
[ "$(grep -c "^Loaded: .*small[0-9]*.geojson, layer 0$" "$WORK/host.log")" -eq 15 ] || fail "15 small files were not loaded"
grep -q "^Loaded: .*cut.shp, layer 0$" "$WORK/host.log" || fail "the cut Shapefile was not loaded"
grep -q "cut.shp: read in part only: Error in fread() reading object of size 28 at offset 156 from .shp file$" \
  "$WORK/host.log" || fail "the cut Shapefile's read error was not said"
[ -e "$WORK/cut.layer0.pgidx" ] && fail "a cache was saved from a read that failed"
[ "$(grep -c "small17.geojson" "$WORK/host.log")" -eq 1 ] || fail "the file beyond the layer limit did not get one line"
grep -q "small17.geojson: Layer limit reached (16)\.$" "$WORK/host.log" || fail "the layer limit was not named"
kill -0 "$HOST_PID" 2>/dev/null || fail "the host ended after a failed job"
close_host 1

# Damaged and oversized files, each said once in a line of the host's (no
# raw GDAL line): a Shapefile of polygons all over the Earth cut in the
# middle of its records loads what reads; a GeoPackage cut to three quarters
# gets the globe's reason; a layer past the complete load's limit gets the
# limit and what to do.
ogr2ogr -q -f "ESRI Shapefile" "$WORK/half.shp" "$WORK/large.geojson"
truncate -s $(($(stat -c %s "$WORK/half.shp") / 2)) "$WORK/half.shp"
head -c $(($(stat -c %s "$WORK/world.gpkg") * 3 / 4)) "$WORK/world.gpkg" > "$WORK/cut.gpkg"
awk 'BEGIN {
  printf "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
  printf "\"geometry\":{\"type\":\"LineString\",\"coordinates\":["
  for (i = 0; i < 320000; ++i) printf "%s[%.5f,%.5f]", (i ? "," : ""), 10 + i / 64000.0, 45 + (i % 2) / 1000.0
  print "]}}]}"
}' > "$WORK/dense.geojson"
# A layer name GeoPackage refuses ("(copy)") gets one it takes in the copy.
cp "$WORK/dense.geojson" "$WORK/(copy).geojson"
start_host "Vantrel Globe Host - half.shp and 3 more" "$WORK/half.shp" "$WORK/cut.gpkg" "$WORK/dense.geojson" \
  "$WORK/(copy).geojson"
# Neither the host's own reads (framing, layer count, raster probe) nor the
# globe's jobs print GDAL's messages.
grep -q "^ERROR\|^Warning" "$WORK/host.log" && fail "GDAL's messages reached the console"
[ "$(grep -c "read in part only" "$WORK/host.log")" -eq 1 ] && grep -q "^Loaded: .*half.shp, layer 0$" "$WORK/host.log" \
  && grep -q "half.shp: read in part only: Error in fread() " "$WORK/host.log" \
  || fail "the Shapefile cut in the middle was not loaded with its read error said once"
[ "$(grep -c "cut.gpkg" "$WORK/host.log")" -eq 1 ] \
  && grep -q "cut.gpkg: job failed: Could not open vector source: .*malformed" "$WORK/host.log" \
  || fail "the cut GeoPackage did not get the globe's reason in one line"
[ "$(grep -c "dense.geojson" "$WORK/host.log")" -eq 1 ] \
  && grep -q "dense.geojson: layer 0 has 320000 coordinates, more than the 300,000 .*: ogr2ogr -simplify [0-9.e-]* -unsetFid -nln dense $WORK/dense-simplified.gpkg $WORK/dense.geojson$" "$WORK/host.log" \
  || fail "the oversized layer did not get the limit and what to do"
grep -q "^Draping 1 vector layer on the globe" "$WORK/host.log" || fail "the host did not say that it drapes"
close_host 1
# The command as printed writes a copy beside the file that the globe loads.
COPY_COMMAND="$(sed -n 's/^.*dense.geojson: layer 0 has .*, or a simplified copy: //p' "$WORK/host.log")"
eval "$COPY_COMMAND" 2>&1 | tee "$WORK/ogr2ogr.log"
[ -s "$WORK/ogr2ogr.log" ] && fail "the advised command did not run cleanly"
COPY_COMMAND="$(sed -n 's/^.*(copy).geojson: layer 0 has .*, or a simplified copy: //p' "$WORK/host.log")"
case "$COPY_COMMAND" in *"-nln copy "*) ;; *) fail "the copy of (copy).geojson got no layer name GeoPackage takes" ;; esac
eval "$COPY_COMMAND" 2>&1 | tee "$WORK/ogr2ogr.log"
[ -s "$WORK/ogr2ogr.log" ] && fail "the advised command for (copy).geojson did not run cleanly"
start_host "Vantrel Globe Host - dense-simplified.gpkg and 1 more" "$WORK/dense-simplified.gpkg" \
  "$WORK/(copy)-simplified.gpkg"
grep -q "^Loaded: .*dense-simplified.gpkg, layer 0$" "$WORK/host.log" || fail "the advised copy did not load"
grep -q "^Loaded: .*(copy)-simplified.gpkg, layer 0$" "$WORK/host.log" \
  || fail "the advised copy of (copy).geojson did not load"
close_host 0

# One collection of one multipolygon (as Natural Earth's seas come): its
# parts are split in two chained runs, and the area of the split copy the
# same chain cuts loads.
# Where one part alone is past the limit, no command can bring it under it.
awk 'BEGIN {
  printf "{\"type\":\"GeometryCollection\",\"geometries\":[{\"type\":\"MultiPolygon\",\"coordinates\":["
  for (i = 0; i < 80000; ++i) {
    x = (i % 400) / 10.0; y = int(i / 400) / 10.0
    printf "%s[[[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f]]]", (i ? "," : ""), x, y, x + 0.05, y, x, y + 0.05, x, y
  }
  print "]}]}"
}' > "$WORK/nested.geojson"
# An ocean with 80,000 islands: one polygon that no tolerance thins below four
# points a ring.
awk 'BEGIN {
  printf "{\"type\":\"GeometryCollection\",\"geometries\":[{\"type\":\"MultiPolygon\",\"coordinates\":[["
  printf "[[-1,-1],[41,-1],[41,21],[-1,21],[-1,-1]]"
  for (i = 0; i < 80000; ++i) {
    x = (i % 400) / 10.0; y = int(i / 400) / 10.0
    printf ",[[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f]]", x, y, x, y + 0.05, x + 0.05, y, x, y
  }
  print "],[[[50,50],[51,50],[51,51],[50,50]]]]}]}"
}' > "$WORK/ocean.geojson"
# Read by the host as GeoPackages: GDAL's GeoJSON reader grows a polygon's
# ring list one ring at a time, which the sanitizers' allocator copies whole.
ogr2ogr -q -nln nested "$WORK/nested.gpkg" "$WORK/nested.geojson"
ogr2ogr -q -nln ocean "$WORK/ocean.gpkg" "$WORK/ocean.geojson"
start_host "Vantrel Globe Host - nested.gpkg and 1 more" "$WORK/nested.gpkg" "$WORK/ocean.gpkg"
grep -q "ocean.gpkg: layer 0 has .*one of its parts alone has more: no smaller area or simplified copy" \
  "$WORK/host.log" || fail "the collection with a part past the limit was not said to have no copy that loads"
close_host 1
SPLIT_COMMAND="$(sed -n 's/^.*nested.gpkg: layer 0 has .*show a smaller area of the copy: \(ogr2ogr .*\)$/\1/p' "$WORK/host.log")"
case "$SPLIT_COMMAND" in *"&& ogr2ogr -explodecollections -unsetFid "*"&& ogr2ogr -spat "*) ;; *) fail "the nested collection got no chained split and cut: $SPLIT_COMMAND" ;; esac
eval "$SPLIT_COMMAND" 2>&1 | tee "$WORK/ogr2ogr.log"
[ -s "$WORK/ogr2ogr.log" ] && fail "the advised split did not run cleanly"
start_host "Vantrel Globe Host - nested-area.gpkg" "$WORK/nested-area.gpkg"
grep -q "^Loaded: .*nested-area.gpkg, layer 0" "$WORK/host.log" || fail "an area of the split collection did not load"
close_host 0

# A FIFO would block the host's open for ever: it is refused before any window.
mkfifo "$WORK/pipe.geojson"
STATUS=0
"$HOST" "$WORK/pipe.geojson" >"$WORK/host.log" 2>&1 || STATUS=$?
[ "$STATUS" -eq 1 ] || fail "a FIFO argument ended with $STATUS, not 1"
grep -q "pipe.geojson: not a regular file$" "$WORK/host.log" || fail "the FIFO was not refused with a message"
echo "screenshot test passed"
