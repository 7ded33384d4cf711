#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/LayerPlacement.h"

#include <QJsonObject>
#include <QJsonValue>

namespace Vantrel3D {

// The "placement" object of the roads and buildings layers of a project.
VANTREL_VIEWER3D_EXPORT QJsonObject placementJson(const LayerPlacement& placement);
// A missing value gives the default placement; anything else must be a
// complete, valid object. Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT LayerPlacement readPlacement(const QJsonValue& value);

} // namespace Vantrel3D
