#include "core/foundation/shapes/GisShapePoint.h"

#include <cmath>

namespace Vantrel::Core::Shapes {

namespace {
constexpr double PointBoxHalfSize = 1e-9;
}

GisExtent GisShapePoint::extent() const
{
    if (isEmpty())
        return GisExtent();
    return GisExtent(m_x - PointBoxHalfSize, m_y - PointBoxHalfSize, m_x + PointBoxHalfSize,
                     m_y + PointBoxHalfSize);
}

bool GisShapePoint::isEmpty() const
{
    return std::isnan(m_x) || std::isnan(m_y);
}

bool GisShapePoint::contains(const GisShapePoint& point, double tolerance) const
{
    const double dx = m_x - point.m_x;
    const double dy = m_y - point.m_y;
    // A NaN anywhere makes the comparison false.
    return std::sqrt(dx * dx + dy * dy) <= tolerance;
}

std::unique_ptr<GisShape> GisShapePoint::clone() const
{
    auto copy = std::make_unique<GisShapePoint>(m_x, m_y);
    copyAttributesTo(*copy);
    return copy;
}

// The box's members that make or read a point live here, with the point:
// the box stays below the shapes, which all report one.
GisShapePoint GisExtent::center() const
{
    return GisShapePoint((m_xMin + m_xMax) * 0.5, (m_yMin + m_yMax) * 0.5);
}

bool GisExtent::contains(const GisShapePoint& point) const
{
    const double x = point.x();
    const double y = point.y();
    return m_xMin <= x && x <= m_xMax && m_yMin <= y && y <= m_yMax;
}

} // namespace Vantrel::Core::Shapes
