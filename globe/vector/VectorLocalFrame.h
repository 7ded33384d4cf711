#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "globe/tiles/Vec3.h"

#include <optional>

namespace Vantrel3D::GlobeRuntime {

// The small metric frame in which line and polygon LOD simplify: metres east
// and north of a reference unit vector, by longitude and latitude
// differences. Only points within 0.01 radian of the reference in both, with
// the reference at most 1.39 radian from the equator, are projected; longitudes
// are not wrapped, so a line over the antimeridian stays out.
class VectorLocalFrame {
public:
    static constexpr double maxLateralRadians = 0.01;
    static constexpr double maxReferenceLatitude = 1.39;
    static constexpr double sphereRadiusMetres = 6378137.0;

    explicit VectorLocalFrame(const Vec3& reference);

    // Nothing for a point outside the frame, a non-finite point or reference.
    std::optional<Vantrel::Core::Shapes::GisShapePoint> project(const Vec3& point) const;

    static double latitudeOf(const Vec3& point);

private:
    double m_longitude;
    double m_latitude;
    double m_eastScale;
};

} // namespace Vantrel3D::GlobeRuntime
