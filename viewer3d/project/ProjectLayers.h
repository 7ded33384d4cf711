#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/SceneOptions.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace Vantrel3D {

// The four fixed layers of a project (terrain, imagery, roads, buildings)
// with their ids, sources relative to the project folder and, for roads and
// buildings, their height placement. Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT QJsonArray projectLayersJson(const SceneOptions& options, const QDir& projectFolder);
// Reads "sceneId" and "layers" of the top-level project object into a default
// SceneOptions; the four source paths come back absolute or empty.
VANTREL_VIEWER3D_EXPORT SceneOptions readProjectLayers(const QJsonObject& project, const QDir& projectFolder);

} // namespace Vantrel3D
