#!/usr/bin/env bash
# The globe sample host's size advice, run as printed, on every source kind
# the hosts open: GeoPackage, Shapefile, GeoJSON, TopoJSON, FlatGeobuf and
# CSV. Each kind holds a dense layer (lines in collections: a simplified copy,
# split, fits) and a collection of 78,000 seven-point rings (no tolerance
# brings it, or its parts, under the limit: said so, with a split whose
# copy is cut to an area that fits). The host refuses all twelve, each with
# one command and without writing anything beside the file; every command
# runs with the real ogr2ogr, cleanly, and the host then loads every copy.
# A CSV file whose coordinate columns are named lat,lng fails with the
# names the globe reads coordinates from, in the window host's words.
# Waits end on what the host prints or on its end; ctest's timeout is the
# only clock.
#   advice_test.sh <vantrel-globe-host> <close_window.py>
set -euo pipefail
HOST="$1"
CLOSE="$2"
PYTHON=/usr/bin/python3
# shellcheck source=host_runs.sh
source "$(dirname "${BASH_SOURCE[0]}")/host_runs.sh"

# dense <format: geojson or topojson>: two features, one a multi-line of two
# zigzags of 160,000 vertices, one a plain line. They keep their ids.
dense() {
  # Printed as made: a line built up in one string is copied at every vertex.
  awk -v format="$1" 'function zigzag(l,   i) {
      printf "["
      for (i = 0; i < 160000; ++i) printf "%s[%.5f,%.5f]", (i ? "," : ""), 10 + i / 32000.0, 45 + l + (i % 2) / 1000.0
      printf "]"
    }
    BEGIN {
      if (format == "topojson") {
        printf "{\"type\":\"Topology\",\"arcs\":["
        zigzag(0); printf ","; zigzag(1)
        printf ",[[10,50],[11,50]]],"
        printf "\"objects\":{\"dense\":{\"type\":\"GeometryCollection\",\"geometries\":["
        printf "{\"type\":\"MultiLineString\",\"arcs\":[[0],[1]],\"properties\":{\"name\":\"a\"}},"
        print "{\"type\":\"LineString\",\"arcs\":[2],\"properties\":{\"name\":\"b\"}}]}}}"
      } else {
        printf "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"id\":1,\"properties\":{\"name\":\"a\"},"
        printf "\"geometry\":{\"type\":\"MultiLineString\",\"coordinates\":["
        zigzag(0); printf ","; zigzag(1)
        printf "]}},"
        print "{\"type\":\"Feature\",\"id\":2,\"properties\":{\"name\":\"b\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[10,50],[11,50]]}}]}"
      }
    }'
}

# rings <format> <features>: 78,000 seven-point rings on a grid, clockwise
# (as a Shapefile keeps outer rings), as one GeoJSON geometry collection a
# feature ("collection"), one multipolygon ("multi") or a TopoJSON
# multipolygon ("topojson"), spread over <features> features.
rings() {
  awk -v format="$1" -v features="$2" 'function ring(i,   x, y) {
      x = (i % 300) / 10.0; y = int(i / 300) / 10.0
      return sprintf("[[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f],[%.2f,%.2f]]",
                     x, y, x - 0.02, y + 0.02, x, y + 0.04, x + 0.04, y + 0.04, x + 0.06, y + 0.02, x + 0.04, y, x, y)
    }
    BEGIN {
      n = 78000; each = n / features
      if (format == "topojson") {
        printf "{\"type\":\"Topology\",\"arcs\":["
        for (i = 0; i < n; ++i) printf "%s%s", (i ? "," : ""), ring(i)
        printf "],\"objects\":{\"rings\":{\"type\":\"GeometryCollection\",\"geometries\":[{\"type\":\"MultiPolygon\","
        printf "\"properties\":{\"name\":\"a\"},\"arcs\":["
        for (i = 0; i < n; ++i) printf "%s[[%d]]", (i ? "," : ""), i
        print "]}]}}}"
        exit
      }
      printf "{\"type\":\"FeatureCollection\",\"features\":["
      for (f = 0; f < features; ++f) {
        printf "%s{\"type\":\"Feature\",\"properties\":{\"name\":\"a\"},\"geometry\":", (f ? "," : "")
        if (format == "multi") printf "{\"type\":\"MultiPolygon\",\"coordinates\":["
        else printf "{\"type\":\"GeometryCollection\",\"geometries\":["
        for (j = 0; j < each; ++j) {
          if (format == "multi") printf "%s[%s]", (j ? "," : ""), ring(f * each + j)
          else printf "%s{\"type\":\"Polygon\",\"coordinates\":[%s]}", (j ? "," : ""), ring(f * each + j)
        }
        printf "]}}"
      }
      print "]}"
    }'
}

# One folder a kind, named as its files end, so that copies never meet.
for kind in gpkg shp geojson topojson fgb csv; do mkdir "$WORK/$kind"; done
dense geojson > "$WORK/dense.geojson"
rings collection 1 > "$WORK/rings.geojson"
ogr2ogr -q -nln dense "$WORK/gpkg/dense.gpkg" "$WORK/dense.geojson"
ogr2ogr -q -nln rings "$WORK/gpkg/rings.gpkg" "$WORK/rings.geojson"
ogr2ogr -q -f FlatGeobuf "$WORK/fgb/dense.fgb" "$WORK/dense.geojson"
ogr2ogr -q -f FlatGeobuf "$WORK/fgb/rings.fgb" "$WORK/rings.geojson"
ogr2ogr -q -f CSV -lco GEOMETRY=AS_WKT "$WORK/csv/dense.csv" "$WORK/dense.geojson"
ogr2ogr -q -f CSV -lco GEOMETRY=AS_WKT "$WORK/csv/rings.csv" "$WORK/rings.geojson"
ogr2ogr -q -f "ESRI Shapefile" "$WORK/shp/dense.shp" "$WORK/dense.geojson"
# The rings are written clockwise: the writer's own rewinding of 78,000 rings
# takes minutes.
rings multi 1 > "$WORK/multi.geojson"
ogr2ogr --config SHAPE_REWIND_ON_WRITE NO -q -f "ESRI Shapefile" "$WORK/shp/rings.shp" "$WORK/multi.geojson"
cp "$WORK/dense.geojson" "$WORK/geojson/dense.geojson"
# ogr2ogr reads one GeoJSON feature of many parts slowly: 26 collections.
rings collection 26 > "$WORK/geojson/rings.geojson"
dense topojson > "$WORK/topojson/dense.topojson"
rings topojson 1 > "$WORK/topojson/rings.topojson"
rm "$WORK/dense.geojson" "$WORK/rings.geojson" "$WORK/multi.geojson"
SOURCES=()
for kind in gpkg shp geojson topojson fgb csv; do
  for name in dense rings; do SOURCES+=("$WORK/$kind/$name.$kind"); done
done
KINDS=(gpkg shp geojson topojson fgb csv)
beside() { (cd "$WORK" && find "${KINDS[@]}" -type f | sort); }
BESIDE="$(beside)"

start_host "Vantrel Globe Host - dense.gpkg and 11 more" "${SOURCES[@]}"
grep -q "^ERROR\|^Warning" "$WORK/host.log" && fail "GDAL's messages reached the console"
close_host 1
[ "$(beside)" = "$BESIDE" ] || fail "a refused layer left files beside the sources: $(beside | tr '\n' ' ')"

COPIES=()
for source in "${SOURCES[@]}"; do
  name="$(basename "$source")"
  folder="$(dirname "$source")"
  [ "$(grep -cF "vantrel-globe-host: $source: " "$WORK/host.log")" -eq 1 ] || fail "$name was not said once"
  if [ "${name%%.*}" = dense ]; then
    pattern="layer 0 has 320002 coordinates, more than the 300,000 .*, or a simplified copy: ogr2ogr "
    copy="$folder/dense-simplified.gpkg"
  else
    pattern="layer 0 has 546000 coordinates, more than the 300,000 .*, and no simplified copy of it or of its parts fits: split them into features and show a smaller area of the copy: ogr2ogr "
    copy="$folder/rings-area.gpkg"
  fi
  grep -qF "$source: " "$WORK/host.log" && grep "$source: " "$WORK/host.log" | grep -q "$pattern" \
    || fail "$name did not get its advice: $(grep -F "$source: " "$WORK/host.log")"
  command="$(grep -F "$source: " "$WORK/host.log" | sed 's/^.*: \(ogr2ogr .*\)$/\1/')"
  echo "$name: $command"
  status=0
  (cd "$WORK" && eval "$command") >"$WORK/ogr2ogr.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && [ ! -s "$WORK/ogr2ogr.log" ] \
    || fail "the command advised for $name did not run cleanly ($status): $(cat "$WORK/ogr2ogr.log")"
  [ -f "$copy" ] || fail "the command advised for $name wrote no $copy"
  COPIES+=("$copy")
done

start_host "Vantrel Globe Host - dense-simplified.gpkg and 11 more" "${COPIES[@]}"
for copy in "${COPIES[@]}"; do
  grep -q "^Loaded: $copy, layer 0" "$WORK/host.log" || fail "the copy $copy did not load"
done
close_host 0

# lat,lng: the names read as coordinates, as the window host says them.
printf 'name,lat,lng\na,45.5,7.25\n' > "$WORK/latlng.csv"
start_host "Vantrel Globe Host - latlng.csv" "$WORK/latlng.csv"
grep -qF "latlng.csv: job failed: No coordinate columns found in the CSV file: geometry is read from a column named WKT, wkt, geometry, geom, the_geom, mygeom, *geometry or *geom*, or points from a longitude column named x, X, lon, Lon, LON, longitude, Longitude, LONGITUDE, coordx, CoordX, POINT_X or POINT_X* with a latitude column named y, Y, lat, Lat, LAT, latitude, Latitude, LATITUDE, coordy, CoordY, POINT_Y or POINT_Y* (* stands for any text)." \
  "$WORK/host.log" || fail "the CSV without coordinate columns was not told the names"
close_host 1
echo "advice test passed"
