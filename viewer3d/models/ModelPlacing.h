#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/GltfModel.h"
#include "viewer3d/models/ModelPlacement.h"
#include "viewer3d/models/PlacedModel.h"

#include <functional>
#include <memory>
#include <optional>

namespace Vantrel3D {

class SceneReference;

// Places a read model in a scene's render frame at a geographic anchor, or by
// its tile ECEF transform when the placement says so. terrainHeight gives the
// ellipsoidal terrain height at (longitude, latitude). Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel>
placeModel(const GltfModel& model, std::shared_ptr<const SceneReference> reference, ModelPlacement placement,
           const std::function<std::optional<double>(double, double)>& terrainHeight);

// Places 3D Tiles content by the placement's model-to-ECEF matrix (glTF y-up
// turned z-up, RTC centre added). Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel>
placeTileEcefModel(const GltfModel& model, std::shared_ptr<const SceneReference> reference, ModelPlacement placement);

} // namespace Vantrel3D
