#pragma once

#include <QString>

namespace Vantrel::Viewer::Bench {

// A shapefile of `count` polygons in 0..100 x 0..75, made once per process
// from a seeded generator (box widths from a Weibull, aspect ratios from a
// lognormal, 12 jittered vertices a ring); the path of the .shp file.
QString overviewPolygons(int count);

} // namespace Vantrel::Viewer::Bench
