#pragma once

// Text keys of grid cells. Box wrapping at the antimeridian and fine-level
// covers of a box are declared with the grid, in GeographicQueryGrid.h
// (included). Pure functions.

#include "globe/vector/GeoBox.h"
#include "globe/vector/GeographicQueryGrid.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// "wgs84-grid-v3/<coarse>/<x>/<y>", "wgs84-grid-v2/<fine>/<x>/<y>" or
// "wgs84-grid-v1/100/<x>/<y>".
VANTREL_GLOBE_EXPORT QString vectorCellKey(const GeographicQueryCell& cell);

// The cell of a canonical key of a valid cell; nothing otherwise.
VANTREL_GLOBE_EXPORT std::optional<GeographicQueryCell> parseVectorCellKey(const QString& key);

// Keys of the fine plan (limits 100 and 25, level 6) of a four-value box.
VANTREL_GLOBE_EXPORT QStringList cellKeysForBounds(const QJsonArray& bounds);

} // namespace Vantrel3D::GlobeRuntime
