#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/GltfModel.h"
#include "viewer3d/scene/TerrainMesh.h"

namespace Vantrel3D {

// The model alone, centred on the origin with its largest extent spanning
// −1 .. 1; every other vertex field kept. Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT TerrainMesh gltfPreviewMesh(const GltfModel& model);

} // namespace Vantrel3D
