#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geodetic.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QString>

#include <array>

namespace Vantrel3D {

// The local east-north-up frame of a scene at a geodetic origin on WGS84, and
// its scaled Y-up render variant (render X east, Y up, Z south). The member
// list is shared with the globe library and must keep its order.
class VANTREL_VIEWER3D_EXPORT SceneReference {
public:
    SceneReference();
    explicit SceneReference(Geodetic origin);
    SceneReference(const SceneReference& other);
    SceneReference(SceneReference&& other) noexcept;
    SceneReference& operator=(const SceneReference& other);
    SceneReference& operator=(SceneReference&& other) noexcept;
    ~SceneReference();

    // Throws what geodeticToEcef throws for the position, without converting it.
    static void requireWgs84(const Geodetic& position);
    static Vec3d geodeticToEcef(const Geodetic& position);
    static Geodetic ecefToGeodetic(const Vec3d& ecef);
    // ecefToGeodetic's longitude and latitude, bit for bit, without the height.
    static std::array<double, 2> ecefToLongitudeLatitude(const Vec3d& ecef);

    Vec3d toEnu(const Geodetic& position) const;
    Geodetic fromEnu(const Vec3d& enu) const;
    // fromEnu's longitude and latitude, bit for bit, without the height.
    std::array<double, 2> longitudeLatitudeFromEnu(const Vec3d& enu) const;
    Vec3d ecefToEnu(const Vec3d& ecef) const;
    Vec3d enuToEcef(const Vec3d& enu) const;
    Vec3d toRender(const Vec3d& enu, double heightScale) const;
    Vec3d fromRender(const Vec3d& render, double heightScale) const;

    Geodetic origin;
    QString terrainCrs;
    QString imageryCrs;
    HeightReference terrainHeight;
    double renderScale = 1.0;
    Vec3d ecefOrigin;
    Vec3d east;
    Vec3d north;
    Vec3d up;

private:
    void requireDisplayScale(double heightScale) const;
};

} // namespace Vantrel3D
