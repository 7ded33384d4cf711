#include "core/foundation/shapes/GisShapePolyline.h"

#include "core/foundation/shapes/GisPartGeometry.h"

#include <utility>

namespace Vantrel::Core::Shapes {

GisShapePolyline::GisShapePolyline()
{
    setShapeType(GisShapeType::Polyline);
}

GisShapePolyline::GisShapePolyline(const GisShapePolyline& other) = default;

GisShapePolyline::GisShapePolyline(GisShapePolyline&& other) noexcept
    : GisShape(other)
    , m_parts(std::exchange(other.m_parts, {}))
{
}

GisShapePolyline& GisShapePolyline::operator=(const GisShapePolyline& other) = default;

GisShapePolyline& GisShapePolyline::operator=(GisShapePolyline&& other) noexcept
{
    if (this != &other) {
        GisShape::operator=(other);
        m_parts = std::exchange(other.m_parts, {});
    }
    return *this;
}

GisShapePolyline::~GisShapePolyline() = default;

GisExtent GisShapePolyline::extent() const
{
    return GisPartGeometry::extentOf(m_parts);
}

bool GisShapePolyline::isEmpty() const
{
    return !GisPartGeometry::hasSegment(m_parts);
}

bool GisShapePolyline::contains(const GisShapePoint& point, double tolerance) const
{
    for (const Part& part : m_parts) {
        for (qsizetype i = 0; i + 1 < part.size(); ++i) {
            if (GisPartGeometry::distancePointToSegment(point, part[i], part[i + 1]) <= tolerance)
                return true;
        }
    }
    return false;
}

std::unique_ptr<GisShape> GisShapePolyline::clone() const
{
    auto copy = std::make_unique<GisShapePolyline>();
    copy->m_parts = m_parts;
    copyAttributesTo(*copy);
    return copy;
}

std::unique_ptr<GisShape> GisShapePolyline::simplify(double tolerance) const
{
    auto result = std::make_unique<GisShapePolyline>();
    for (const Part& part : m_parts) {
        Part simplified = GisPartGeometry::simplifyPart(part, tolerance);
        if (simplified.size() >= 2)
            result->m_parts.append(std::move(simplified));
    }
    copyAttributesTo(*result);
    return result;
}

} // namespace Vantrel::Core::Shapes
