#pragma once

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// A city document's vertices in a scene's east-north-up metres, one position
// per document vertex in the same order. `note` names the approximation
// applied (empty when none); `epsg` is the source code (25832 for the
// UTM 32 + DHHN92 compound system).
struct CityJsonSceneCoordinates {
    std::int32_t epsg = 0;
    SceneReference reference;
    QString note;
    std::vector<Vec3d> positions;
};

} // namespace Vantrel3D
