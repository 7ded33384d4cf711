#!/usr/bin/env bash
# The globe sample host's size advice, run as printed, on every source kind
# the hosts open: GeoPackage, Shapefile, GeoJSON, TopoJSON, FlatGeobuf and
# CSV. Each kind holds a dense layer (lines in collections: a simplified copy,
# split, fits) and a collection of 78,000 seven-point rings (no tolerance
# brings it, or its parts, under the limit: said so, with a split whose
# copy is cut to an area that fits); polygons of 330,000 coordinates get
# the least tolerance whose copy fits: at the next smaller one of two digits
# ogr2ogr's copy has too many. The host refuses all thirteen, each with one
# command and without writing anything beside the file; every command runs
# with the real ogr2ogr, cleanly, and the host then loads every copy. A CSV
# file whose coordinate columns are named lat,lng fails with the names the
# globe reads coordinates from, in the window host's words. Fixtures are
# made and commands run side by side. Waits end on what the host prints or
# on its end; ctest's timeout is the only clock.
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

# circles: 300 polygons of 1,100 coordinates, each a ring of 550 points
# around a hole of 550 just inside it (where a shortcut of the ring would
# cross the hole, ogr2ogr keeps a vertex more), radii from 0.1 to 3 degrees.
circles() {
  awk 'function ring(cx, cy, r, turn,   i, a) {
      printf "["
      for (i = 0; i <= 549; ++i) {
        a = 2 * 3.14159265358979 * ((i % 549) + turn) / 549
        printf "%s[%.6f,%.6f]", (i ? "," : ""), cx + r * cos(a), cy + r * sin(a)
      }
      printf "]"
    }
    BEGIN {
      printf "{\"type\":\"FeatureCollection\",\"features\":["
      for (f = 0; f < 300; ++f) {
        x = -140 + 14 * (f % 20); y = -70 + 10 * int(f / 20); r = 0.1 + 2.9 * f / 299
        printf "%s{\"type\":\"Feature\",\"properties\":{\"name\":\"c%d\"},", (f ? "," : ""), f
        printf "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":["
        ring(x, y, r, 0); printf ","; ring(x, y, r - 0.00004, 0.5)
        printf "]}}"
      }
      print "]}"
    }'
}

# coordinates <file>: the coordinates of every geometry of the file.
coordinates() {
  ogr2ogr -f GeoJSON /vsistdout/ "$1" | "$PYTHON" -c '
import json, sys
def count(c):
    return 0 if not c else 1 if not isinstance(c[0], list) else sum(count(p) for p in c)
def points(g):
    return 0 if not g else count(g.get("coordinates")) + sum(points(p) for p in g.get("geometries", []))
print(sum(points(f["geometry"]) for f in json.load(sys.stdin)["features"]))'
}

# below <tolerance>: the next smaller tolerance of two significant digits.
below() {
  "$PYTHON" -c '
import decimal, sys
sign, digits, exponent = decimal.Decimal(sys.argv[1]).normalize().as_tuple()
mantissa = int("".join(map(str, digits)))
if mantissa < 10:
    mantissa, exponent = mantissa * 10, exponent - 1
mantissa -= 1
if mantissa < 10:
    mantissa, exponent = 99, exponent - 1
print("%de%d" % (mantissa, exponent))' "$1"
}

# together <what> <command>...: the shell commands side by side; fails
# naming <what> and the command when one fails.
together() {
  local what="$1" pids=() commands=() command i
  shift
  for command in "$@"; do
    (eval "$command") &
    pids+=($!)
    commands+=("$command")
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || fail "$what: ${commands[$i]}"
  done
}

# One folder a kind, named as its files end, so that copies never meet.
KINDS=(gpkg shp geojson topojson fgb csv circles)
for kind in "${KINDS[@]}"; do mkdir "$WORK/$kind"; done
dense geojson > "$WORK/dense.geojson"
rings collection 1 > "$WORK/rings.geojson"
# The rings are written clockwise: the writer's own rewinding of 78,000 rings
# takes minutes.
rings multi 1 > "$WORK/multi.geojson"
together "a fixture was not made" \
  'ogr2ogr -q -nln dense "$WORK/gpkg/dense.gpkg" "$WORK/dense.geojson"' \
  'ogr2ogr -q -nln rings "$WORK/gpkg/rings.gpkg" "$WORK/rings.geojson"' \
  'ogr2ogr -q -f FlatGeobuf "$WORK/fgb/dense.fgb" "$WORK/dense.geojson"' \
  'ogr2ogr -q -f FlatGeobuf "$WORK/fgb/rings.fgb" "$WORK/rings.geojson"' \
  'ogr2ogr -q -f CSV -lco GEOMETRY=AS_WKT "$WORK/csv/dense.csv" "$WORK/dense.geojson"' \
  'ogr2ogr -q -f CSV -lco GEOMETRY=AS_WKT "$WORK/csv/rings.csv" "$WORK/rings.geojson"' \
  'ogr2ogr -q -f "ESRI Shapefile" "$WORK/shp/dense.shp" "$WORK/dense.geojson"' \
  'ogr2ogr --config SHAPE_REWIND_ON_WRITE NO -q -f "ESRI Shapefile" "$WORK/shp/rings.shp" "$WORK/multi.geojson"'
cp "$WORK/dense.geojson" "$WORK/geojson/dense.geojson"
# ogr2ogr reads one GeoJSON feature of many parts slowly: 26 collections.
rings collection 26 > "$WORK/geojson/rings.geojson"
dense topojson > "$WORK/topojson/dense.topojson"
rings topojson 1 > "$WORK/topojson/rings.topojson"
circles > "$WORK/circles/circles.geojson"
rm "$WORK/dense.geojson" "$WORK/rings.geojson" "$WORK/multi.geojson"
SOURCES=()
for kind in gpkg shp geojson topojson fgb csv; do
  for name in dense rings; do SOURCES+=("$WORK/$kind/$name.$kind"); done
done
SOURCES+=("$WORK/circles/circles.geojson")
beside() { (cd "$WORK" && find "${KINDS[@]}" -type f | sort); }
BESIDE="$(beside)"

# lat,lng: the names read as coordinates, as the window host says them.
printf 'name,lat,lng\na,45.5,7.25\n' > "$WORK/latlng.csv"
start_host "Vantrel Globe Host - dense.gpkg and 13 more" "${SOURCES[@]}" "$WORK/latlng.csv"
grep -q "^ERROR\|^Warning" "$WORK/host.log" && fail "GDAL's messages reached the console"
grep -qF "latlng.csv: job failed: No coordinate columns found in the CSV file: geometry is read from a column named WKT, wkt, geometry, geom, the_geom, mygeom, *geometry or *geom*, or points from a longitude column named x, X, lon, Lon, LON, longitude, Longitude, LONGITUDE, coordx, CoordX, POINT_X or POINT_X* with a latitude column named y, Y, lat, Lat, LAT, latitude, Latitude, LATITUDE, coordy, CoordY, POINT_Y or POINT_Y* (* stands for any text)." \
  "$WORK/host.log" || fail "the CSV without coordinate columns was not told the names"
close_host 1
[ "$(beside)" = "$BESIDE" ] || fail "a refused layer left files beside the sources: $(beside | tr '\n' ' ')"

COPIES=()
COMMANDS=()
for source in "${SOURCES[@]}"; do
  name="$(basename "$source")"
  folder="$(dirname "$source")"
  [ "$(grep -cF "vantrel-globe-host: $source: " "$WORK/host.log")" -eq 1 ] || fail "$name was not said once"
  case "${name%%.*}" in
    dense)
      pattern="layer 0 has 320002 coordinates, more than the 300,000 .*, or a simplified copy: ogr2ogr "
      copy="$folder/dense-simplified.gpkg";;
    circles)
      pattern="layer 0 has 330000 coordinates, more than the 300,000 .*, or a simplified copy: ogr2ogr .*-simplify "
      copy="$folder/circles-simplified.gpkg";;
    *)
      pattern="layer 0 has 546000 coordinates, more than the 300,000 .*, and no simplified copy of it or of its parts fits: split them into features and show a smaller area of the copy: ogr2ogr "
      copy="$folder/rings-area.gpkg";;
  esac
  grep -qF "$source: " "$WORK/host.log" && grep "$source: " "$WORK/host.log" | grep -q "$pattern" \
    || fail "$name did not get its advice: $(grep -F "$source: " "$WORK/host.log")"
  command="$(grep -F "$source: " "$WORK/host.log" | sed 's/^.*: \(ogr2ogr .*\)$/\1/')"
  echo "$name: $command"
  COPIES+=("$copy")
  COMMANDS+=("$command")
done

# Every command as printed, side by side, each with its own output.
PIDS=()
for i in "${!COMMANDS[@]}"; do
  (cd "$WORK" && eval "${COMMANDS[$i]}") >"$WORK/ogr2ogr-$i.log" 2>&1 &
  PIDS+=($!)
done
for i in "${!COMMANDS[@]}"; do
  status=0
  wait "${PIDS[$i]}" || status=$?
  name="$(basename "${SOURCES[$i]}")"
  [ "$status" -eq 0 ] && [ ! -s "$WORK/ogr2ogr-$i.log" ] \
    || fail "the command advised for $name did not run cleanly ($status): $(cat "$WORK/ogr2ogr-$i.log")"
  [ -f "${COPIES[$i]}" ] || fail "the command advised for $name wrote no ${COPIES[$i]}"
done

# The circles' tolerance is the least that fits: its copy is within the
# limit, and the next smaller tolerance's copy is not.
CIRCLES="$WORK/circles/circles.geojson"
command="$(grep -F "$CIRCLES: " "$WORK/host.log" | sed 's/^.*: \(ogr2ogr .*\)$/\1/')"
tolerance="$(echo "$command" | sed 's/^.* -simplify \([^ ]*\) .*$/\1/')"
smaller="$(below "$tolerance")"
kept="$(coordinates "$WORK/circles/circles-simplified.gpkg")"
[ "$kept" -le 300000 ] || fail "the copy at -simplify $tolerance has $kept coordinates, more than 300,000"
(cd "$WORK" && eval "$(echo "$command" | sed "s/ -simplify $tolerance / -simplify $smaller /; s/circles-simplified.gpkg/circles-smaller.gpkg/")") \
  || fail "ogr2ogr -simplify $smaller failed"
more="$(coordinates "$WORK/circles/circles-smaller.gpkg")"
[ "$more" -gt 300000 ] || fail "-simplify $tolerance was advised, but -simplify $smaller gives $more coordinates, within the limit"
echo "circles: $kept coordinates at -simplify $tolerance, $more at $smaller"

start_host "Vantrel Globe Host - dense-simplified.gpkg and 12 more" "${COPIES[@]}"
for copy in "${COPIES[@]}"; do
  grep -q "^Loaded: $copy, layer 0" "$WORK/host.log" || fail "the copy $copy did not load"
done
close_host 0
echo "advice test passed"
