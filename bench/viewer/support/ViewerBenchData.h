#pragma once

#include "BenchFixtures.h"

#include "core/layers/layers/GisLayerStyle.h"

#include <QString>

// The vector data and styles the frame benchmarks share, so that several of
// them run on the same cached files.
namespace Vantrel::Bench {

// A 100 x 56.25 km world (16:9, metres, no coordinate system).
inline constexpr BenchExtent World{0.0, 0.0, 100000.0, 56250.0};
// The centre quarter of its width: a 4x zoom.
inline constexpr BenchExtent WorldZoom4{37500.0, 21093.75, 62500.0, 35156.25};

// One million small polygons, about 40 m across (under a pixel on a full
// 1920-pixel view, 3 pixels at 4x).
inline QString millionPolygons()
{
    return polygonShapefile(QStringLiteral("polygons_1m"), 1000000, World, 40.0);
}

inline QString millionPoints()
{
    return pointShapefile(QStringLiteral("points_1m"), 1000000, World);
}

// The style the Mapnik and QGIS peers draw with: grey-green fill, 1 px
// outline, 3 px red points.
inline void applyBenchStyle(Core::Layers::GisLayerStyle& style)
{
    style.setFillColor(QStringLiteral("#c8d6d2"));
    style.setFillOpacity(255);
    style.setLineColor(QStringLiteral("#6f8380"));
    style.setLineWidth(1.0f);
    style.setPointColor(QStringLiteral("#c83c3c"));
    style.setPointSize(3.0f);
}

} // namespace Vantrel::Bench
