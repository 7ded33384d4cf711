#pragma once

#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/project/Project.h"
#include "viewer3d/scene/SceneOptions.h"

#include <QString>

#include <memory>
#include <optional>

namespace Vantrel3D {
struct LasPointCloud;
struct PlacedModel;
} // namespace Vantrel3D

namespace Vantrel3D::Interop {

// What a background load of a viewer handle hands back to the GUI thread.
struct Result {
    // Set by the project and DEM-based loads.
    std::optional<SceneOptions> sceneOptions;
    // Set by the project load; its display settings are applied on
    // installation.
    std::optional<Project> project;
    std::shared_ptr<LasPointCloud> pointCloud;
    // Null when the load failed.
    std::unique_ptr<LoadedScene> scene;
    // Failure text (or the loader's message).
    QString message;
    std::shared_ptr<PlacedModel> placedModel;
};

} // namespace Vantrel3D::Interop
