#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"

#include <QPointF>

namespace Vantrel::Core::Topology {

// Coordinate frame for Qt's path clipper. The clipper compares coordinates
// with fixed tolerances tuned for pixel-sized numbers, so both operands are
// moved near the origin and scaled by a power of two (larger side to about
// 1e6) before the path operation, and the result is mapped back by the
// inverse. Each axis is shifted by a centre for which the subtraction is
// exact (or not at all), and power-of-two scaling is exact, so input
// vertices come back bit-identical.
class GisTopologyPathFrame {
public:
    GisTopologyPathFrame(const Shapes::GisShapePolygon& a, const Shapes::GisShapePolygon& b);

    QPointF toFrame(const Shapes::GisShapePoint& point) const;
    Shapes::GisShapePoint fromFrame(double x, double y) const;

private:
    double m_centreX = 0.0;
    double m_centreY = 0.0;
    int m_exponent = 0;
};

} // namespace Vantrel::Core::Topology
