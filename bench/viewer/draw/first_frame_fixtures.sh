#!/usr/bin/env bash
# Public data of bench_viewer_first_frame, fetched once into the benchmark
# cache (never by a test): Natural Earth's countries at 1:10m from the npm
# package world-atlas, as a TopoJSON of its `countries` object alone and
# converted with ogr2ogr to a Shapefile and a GeoJSON file (TopoJSON carries
# no CRS: EPSG:4326). The package's file also holds `land`, drawn from the
# same arcs: every side of the row then reads one layer, the same one.
#   first_frame_fixtures.sh [cache folder]   (default: $VANTREL_BENCH_FIXTURES,
#                                              else /tmp/vantrel-bench-fixtures)
set -euo pipefail
CACHE="${1:-${VANTREL_BENCH_FIXTURES:-${TMPDIR:-/tmp}/vantrel-bench-fixtures}}"
OUT="$CACHE/natural-earth"
mkdir -p "$OUT"
cd "$OUT"
TOPOJSON=countries-10m-countries.topojson
if [ ! -f "$TOPOJSON" ]; then
  rm -rf package world-atlas-*.tgz
  npm pack --silent world-atlas@2.0.2 >/dev/null
  tar -xzmf world-atlas-2.0.2.tgz package/countries-10m.json
  node -e 'const fs = require("fs");
    const topology = JSON.parse(fs.readFileSync(process.argv[1]));
    topology.objects = {countries: topology.objects.countries};
    fs.writeFileSync(process.argv[2], JSON.stringify(topology));' package/countries-10m.json "$TOPOJSON"
  rm -rf package world-atlas-2.0.2.tgz
fi
[ -f countries-10m.shp ] || ogr2ogr -a_srs EPSG:4326 -nlt MULTIPOLYGON -f "ESRI Shapefile" \
  countries-10m.shp "$TOPOJSON" countries
[ -f countries-10m.geojson ] || ogr2ogr -a_srs EPSG:4326 -f GeoJSON \
  countries-10m.geojson "$TOPOJSON" countries
echo "$OUT"
