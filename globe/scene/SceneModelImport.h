#pragma once

// The model branch of the scene layer import.

#include "globe/tiles/Vec3.h"
#include "globe/scene/GlobeSceneLayer.h"
#include "globe/scene/GlobeScenePayload.h"

#include "vantrel.globe_export.h"

#include <atomic>
#include <vector>

namespace Vantrel3D {

struct ModelMaterials;
struct TerrainVertex;

namespace GlobeRuntime {

// Reads, places and converts the layer's glTF/GLB model into its payload and
// description. The settings are valid and "path" is absolute.
void importModelLayer(GlobeSceneLayer& layer, const std::atomic<bool>& cancel);

// The atlas as the payload's texture and one draw range per material range,
// which must cover the payload's vertices in order; vertex colours take the
// material's factors and vertex opacity comes from `placed`, the vertices the
// payload was built from. Throws std::runtime_error.
VANTREL_GLOBE_EXPORT void applyModelMaterials(GlobeScenePayload<Vec3>& payload, const ModelMaterials& materials,
                                              const std::vector<TerrainVertex>& placed);

} // namespace GlobeRuntime
} // namespace Vantrel3D
