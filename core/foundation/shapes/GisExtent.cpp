#include "core/foundation/shapes/GisExtent.h"

#include <cmath>
#include <limits>

namespace Vantrel::Core::Shapes {

GisExtent::GisExtent()
    : m_xMin(std::numeric_limits<double>::quiet_NaN())
    , m_yMin(std::numeric_limits<double>::quiet_NaN())
    , m_xMax(std::numeric_limits<double>::quiet_NaN())
    , m_yMax(std::numeric_limits<double>::quiet_NaN())
{
}

GisExtent::GisExtent(double x1, double y1, double x2, double y2)
    // Written as comparisons on purpose: a NaN second corner falls back to the first.
    : m_xMin(x2 < x1 ? x2 : x1)
    , m_yMin(y2 < y1 ? y2 : y1)
    , m_xMax(x2 > x1 ? x2 : x1)
    , m_yMax(y2 > y1 ? y2 : y1)
{
}

GisExtent GisExtent::empty()
{
    return GisExtent();
}

bool GisExtent::isEmpty() const
{
    return std::isnan(m_xMin) || std::isnan(m_yMin) || std::isnan(m_xMax) || std::isnan(m_yMax);
}

bool GisExtent::intersects(const GisExtent& other) const
{
    if (isEmpty() || other.isEmpty())
        return false;
    return !(m_xMax < other.m_xMin || m_xMin > other.m_xMax || m_yMax < other.m_yMin
             || m_yMin > other.m_yMax);
}

GisExtent GisExtent::expand(const GisExtent& other) const
{
    if (isEmpty())
        return other;
    if (other.isEmpty())
        return *this;
    return GisExtent(std::min(m_xMin, other.m_xMin), std::min(m_yMin, other.m_yMin),
                     std::max(m_xMax, other.m_xMax), std::max(m_yMax, other.m_yMax));
}

GisExtent GisExtent::inflate(double dx, double dy) const
{
    return GisExtent(m_xMin - dx, m_yMin - dy, m_xMax + dx, m_yMax + dy);
}

QString GisExtent::toString() const
{
    return QStringLiteral("%1, %2, %3, %4").arg(m_xMin).arg(m_yMin).arg(m_xMax).arg(m_yMax);
}

} // namespace Vantrel::Core::Shapes
