#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/HeightReference.h"

#include <QDir>
#include <QJsonObject>
#include <QJsonValue>

namespace Vantrel3D {

// The project's "height" object: unit, datum and sample scaling of the
// terrain, with the geoid grid path relative to the project folder. The
// geoid sampler is never written. The reader throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT QJsonObject projectHeightJson(const HeightReference& height, const QDir& projectFolder);
VANTREL_VIEWER3D_EXPORT HeightReference readProjectHeight(const QJsonValue& value, const QDir& projectFolder);

} // namespace Vantrel3D
