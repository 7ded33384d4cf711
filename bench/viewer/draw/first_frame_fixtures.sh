#!/usr/bin/env bash
# Public data of bench_viewer_first_frame, fetched once into the benchmark
# cache (never by a test): Natural Earth's countries at 1:10m from the npm
# package world-atlas, as its TopoJSON and converted with ogr2ogr to a
# Shapefile and a GeoJSON file (TopoJSON carries no CRS: EPSG:4326).
#   first_frame_fixtures.sh [cache folder]   (default: $VANTREL_BENCH_FIXTURES,
#                                              else /tmp/vantrel-bench-fixtures)
set -euo pipefail
CACHE="${1:-${VANTREL_BENCH_FIXTURES:-${TMPDIR:-/tmp}/vantrel-bench-fixtures}}"
OUT="$CACHE/natural-earth"
mkdir -p "$OUT"
cd "$OUT"
if [ ! -f countries-10m.topojson ]; then
  rm -rf package world-atlas-*.tgz
  npm pack --silent world-atlas@2.0.2 >/dev/null
  tar -xzmf world-atlas-2.0.2.tgz package/countries-10m.json
  mv package/countries-10m.json countries-10m.topojson
  rm -rf package world-atlas-2.0.2.tgz
fi
[ -f countries-10m.shp ] || ogr2ogr -a_srs EPSG:4326 -nlt MULTIPOLYGON -f "ESRI Shapefile" \
  countries-10m.shp countries-10m.topojson countries
[ -f countries-10m.geojson ] || ogr2ogr -a_srs EPSG:4326 -f GeoJSON \
  countries-10m.geojson countries-10m.topojson countries
echo "$OUT"
