#pragma once

#include "LoopbackHttpServer.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisExtent.h"
#include "viewer/draw/XyzTileZoom.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {

// The width of the web tile world and half of it, in its projected units.
inline constexpr double Span = Rendering::XyzTileZoom::WorldSpan;
inline constexpr double Half = Span / 2.0;

// 512 x 512 pixels around the corner shared by tiles (1, 1) and (2, 2) of
// zoom 3: sixteen tiles of that zoom meet it.
inline Core::Shapes::GisExtent zoomThreeView()
{
    const double u = 1.1 * Span / 2048.0;
    const double cx = -Span / 2.0 + Span / 4.0;
    const double cy = Span / 2.0 - Span / 4.0;
    return Core::Shapes::GisExtent(cx - 256 * u, cy - 256 * u, cx + 256 * u, cy + 256 * u);
}

// The frame's pixel at `p` has the colour of the loopback server's tile
// z/x/y (taken at the tile's centre), within smoothing's rounding.
inline void expectTileColour(const QImage& frame, const QPoint& p, int z, int x, int y)
{
    const QImage tile = QImage::fromData(Formats::Web::Testing::LoopbackHttpServer::tilePng(z, x, y));
    const QRgb expected = tile.pixel(tile.width() / 2, tile.height() / 2);
    const QRgb actual = frame.pixel(p);
    EXPECT_NEAR(qRed(actual), qRed(expected), 2) << z << "/" << x << "/" << y << " at " << p.x() << "," << p.y();
    EXPECT_NEAR(qGreen(actual), qGreen(expected), 2) << z << "/" << x << "/" << y << " at " << p.x() << "," << p.y();
    EXPECT_NEAR(qBlue(actual), qBlue(expected), 2) << z << "/" << x << "/" << y << " at " << p.x() << "," << p.y();
}

// Every tile of `range` ("x0,y0,x1,y1" at zoom z) whose centre PROJ places
// inside `frame` (showing `view` of `viewSystem`, away from the edge) has
// that tile's colour there. Returns the number of tiles checked.
inline int expectTileColoursAtProjectedCentres(const QImage& frame, const Core::Shapes::GisExtent& view,
                                               const Core::CoordinateSystems::CoordinateSystem& viewSystem, int z,
                                               const QString& range)
{
    using Core::CoordinateSystems::CoordinateSystemFactory;
    const QStringList bounds = range.split(QLatin1Char(','));
    EXPECT_EQ(bounds.size(), 4) << range.toStdString();
    if (bounds.size() != 4)
        return 0;
    const int n = 1 << z;
    Core::CoordinateSystems::CoordinateTransformer toView(*CoordinateSystemFactory::fromEpsg(3857), viewSystem);
    const double scale = frame.width() / view.width();
    const QRect inner(2, 2, frame.width() - 4, frame.height() - 4);
    int checked = 0;
    for (int x = bounds[0].toInt(); x <= bounds[2].toInt(); ++x) {
        for (int y = bounds[1].toInt(); y <= bounds[3].toInt(); ++y) {
            const Core::Shapes::GisShapePoint centre = toView.transform(
                Core::Shapes::GisShapePoint((x + 0.5) / n * Span - Half, Half - (y + 0.5) / n * Span));
            const QPoint p(static_cast<int>((centre.x() - view.xMin()) * scale),
                           static_cast<int>((view.yMax() - centre.y()) * scale));
            if (!inner.contains(p))
                continue;
            expectTileColour(frame, p, z, x, y);
            ++checked;
        }
    }
    return checked;
}

} // namespace Vantrel::Viewer::Tests
