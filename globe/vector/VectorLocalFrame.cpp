#include "globe/vector/VectorLocalFrame.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

VectorLocalFrame::VectorLocalFrame(const Vec3& reference)
    : m_longitude(std::atan2(reference.y, reference.x))
    , m_latitude(latitudeOf(reference))
    , m_eastScale(std::cos(m_latitude) * sphereRadiusMetres)
{
}

double VectorLocalFrame::latitudeOf(const Vec3& point)
{
    return std::asin(std::clamp(point.z, -1.0, 1.0));
}

std::optional<Vantrel::Core::Shapes::GisShapePoint> VectorLocalFrame::project(const Vec3& point) const
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        return std::nullopt;
    }
    const double dLon = std::atan2(point.y, point.x) - m_longitude;
    const double dLat = latitudeOf(point) - m_latitude;
    // Written so that a NaN reference fails every test.
    if (!(std::abs(dLon) <= maxLateralRadians) || !(std::abs(dLat) <= maxLateralRadians)
        || !(std::abs(m_latitude) <= maxReferenceLatitude)) {
        return std::nullopt;
    }
    return Vantrel::Core::Shapes::GisShapePoint(m_eastScale * dLon, dLat * sphereRadiusMetres);
}

} // namespace Vantrel3D::GlobeRuntime
