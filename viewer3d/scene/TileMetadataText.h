#pragma once

#include "vantrel.viewer3d_export.h"

#include <QJsonValue>
#include <QString>

namespace Vantrel3D {

// Display text of a tile property value: arrays as compact JSON, other values
// as their variant text (empty for null and objects).
VANTREL_VIEWER3D_EXPORT QString tileMetadataText(const QJsonValue& value);

} // namespace Vantrel3D
