#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geodetic.h"

#include <QString>

#include <array>
#include <cstddef>
#include <memory>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
}

namespace Vantrel3D {

// Horizontal source coordinates to and from WGS84 through the Core
// coordinate systems. Both transformers stay null when the CRS already is
// WGS84 (null means identity). Movable, not copyable; the member list is
// shared with the globe library and must keep its order.
class VANTREL_VIEWER3D_EXPORT HorizontalTransform {
public:
    // EPSG reference, WKT, PROJ text or a name, as the Core factory reads it.
    explicit HorizontalTransform(const QString& crs);
    HorizontalTransform(HorizontalTransform&& other) noexcept;
    HorizontalTransform& operator=(HorizontalTransform&& other) noexcept;
    HorizontalTransform(const HorizontalTransform&) = delete;
    HorizontalTransform& operator=(const HorizontalTransform&) = delete;
    ~HorizontalTransform();

    // (x, y) in the CRS to WGS84 degrees; z passes through as the height.
    Geodetic toWgs84(double x, double y, double z) const;
    // toWgs84(x[i], y[i], 0.0) over a run of points, with one transformation
    // call and one lock: returns the number of leading points done, their
    // degrees in longitude and latitude. toWgs84 of the point at the returned
    // index (when below count) throws; the rest are left unspecified.
    std::size_t toWgs84Run(std::size_t count, const double* x, const double* y, double* longitude,
                           double* latitude) const;
    // WGS84 degrees to (x, y) in the CRS.
    std::array<double, 2> fromWgs84(double longitude, double latitude) const;
    // fromWgs84 over a run of points, with one transformation call and one
    // lock: returns the number of leading points done, their (x, y) in x and
    // y. fromWgs84 of the point at the returned index (when below count)
    // throws; the rest are left unspecified.
    std::size_t fromWgs84Run(std::size_t count, const double* longitude, const double* latitude, double* x,
                             double* y) const;

    std::unique_ptr<Vantrel::Core::CoordinateSystems::CoordinateTransformer> toWgs84Transformer;
    std::unique_ptr<Vantrel::Core::CoordinateSystems::CoordinateTransformer> fromWgs84Transformer;
};

} // namespace Vantrel3D
