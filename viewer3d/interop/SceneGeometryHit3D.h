#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One answer of a scene geometry query, keyed to the scene's feature records.
// The layer name is the layer id the draw record carries.
struct SceneGeometryHit3D {
    QString sceneId;
    QString layerName;
    QString featureId;
    // Position of the feature's draw record in the mesh.
    std::uint64_t drawIndex = 0;
    // ENU metres.
    Vec3d point;
    double distance = 0.0;
    // The closest triangle within the feature's geometry.
    std::uint64_t elementIndex = 0;
};

// A feature touched by a sphere: its nearest hit and the draw indices of all
// its hits, in the order found.
struct SceneSphereFeature3D : SceneGeometryHit3D {
    std::vector<std::uint64_t> drawIndices;
};

} // namespace Vantrel3D
