#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/CopcLodIndex.h"

#include <QString>

#include <atomic>

namespace Vantrel3D {

struct LasPointCloud;
class HeightReference;
class SceneReference;

// Bounds every COPC node's cube by a sphere in the scene's render frame, for
// the camera's node selection. Built once per cloud and scene, then shared.
VANTREL_VIEWER3D_EXPORT CopcLodIndex buildCopcLodIndex(const LasPointCloud& cloud, const QString& crs,
                                                       const HeightReference& heights,
                                                       const SceneReference& scene,
                                                       const std::atomic<bool>& cancel);

} // namespace Vantrel3D
