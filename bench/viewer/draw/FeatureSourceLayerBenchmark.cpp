// A 1M-polygon and a 1M-point Shapefile drawn at 1920 x 1080, full extent
// and 4x zoom, cold (layer opened and the first frame drawn) and warm (a
// later frame of the same map): GisViewer::renderToImage against Mapnik's
// AGG renderer with its shape input plugin (in this binary) and QGIS 3.22's
// QgsMapRendererParallelJob (a child process; its own timings). Same files,
// same styles (ViewerBenchData.h). Files stay cached between runs in the
// fixture folder, so "cold" means a cold map, not a cold disk; the viewer's
// spatial index cache file, once written, is part of that cold path.
#include "FileFrameBenchmarks.h"
#include "ViewerBenchData.h"

namespace {

using namespace Vantrel::Bench;

const bool registered = [] {
    using Kind = MapnikMap::Kind;
    const QString polygon = QStringLiteral("polygon"), point = QStringLiteral("point");
    registerFileFrameBenchmarks({"polygons_1m/full", millionPolygons, World, Kind::Polygon, polygon});
    registerFileFrameBenchmarks({"polygons_1m/zoom4", millionPolygons, WorldZoom4, Kind::Polygon, polygon});
    registerFileFrameBenchmarks({"points_1m/full", millionPoints, World, Kind::Point, point});
    registerFileFrameBenchmarks({"points_1m/zoom4", millionPoints, WorldZoom4, Kind::Point, point});
    return true;
}();

} // namespace
