#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisLayerVector.h"

#include <QImage>
#include <QList>

#include <memory>

namespace Vantrel::Viewer::Tests {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;
using Ring = QList<GisShapePoint>;

// An open in-memory vector layer without a coordinate system.
inline std::unique_ptr<Core::Layers::GisLayerVector> memoryLayer(Core::Shapes::GisShapeType type)
{
    return Core::Layers::GisLayerVector::createInMemory(QStringLiteral("memory"), type, GisExtent::empty());
}

// A closed axis-aligned rectangle ring.
inline Ring rectRing(double x0, double y0, double x1, double y1)
{
    return {GisShapePoint(x0, y0), GisShapePoint(x1, y0), GisShapePoint(x1, y1), GisShapePoint(x0, y1),
            GisShapePoint(x0, y0)};
}

inline std::unique_ptr<GisShapePolygon> polygonOf(const QList<Ring>& rings)
{
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts() = rings;
    return polygon;
}

inline std::unique_ptr<GisShapePolyline> polylineOf(const QList<Ring>& parts)
{
    auto polyline = std::make_unique<GisShapePolyline>();
    polyline->parts() = parts;
    return polyline;
}

// An in-memory layer of one opaque polygon with a thin black outline.
inline std::unique_ptr<Core::Layers::GisLayer> filledPolygonLayer(const Ring& ring, const char* fill)
{
    auto layer = memoryLayer(Core::Shapes::GisShapeType::Polygon);
    layer->addShape(polygonOf({ring}));
    layer->style().setFillColor(QString::fromLatin1(fill));
    layer->style().setFillOpacity(255);
    layer->style().setLineColor(QStringLiteral("#000000"));
    layer->style().setLineWidth(1.0f);
    return layer;
}

// Pixels whose channels differ by more than `tolerance` in any channel.
inline int differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace Vantrel::Viewer::Tests
