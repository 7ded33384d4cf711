#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/project/ProjectDisplaySettings.h"

#include <QJsonObject>

namespace Vantrel3D {

// The five display keys of a project: "buildingHeight", "terrainResolution",
// "exaggeration", "visibility" and "appearance". Both throw
// std::runtime_error.
VANTREL_VIEWER3D_EXPORT QJsonObject projectDisplayJson(const ProjectDisplaySettings& settings);
VANTREL_VIEWER3D_EXPORT ProjectDisplaySettings readProjectDisplay(const QJsonObject& project);

} // namespace Vantrel3D
