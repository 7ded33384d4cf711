#pragma once

// Text keys of grid cells, box wrapping at the antimeridian and fine-level
// covers of a box. Pure functions.

#include "globe/cells/GeoBox.h"
#include "globe/cells/GeographicQueryCell.h"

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

// The box with west moved into [-180, 180): one box, two at the antimeridian,
// none for an invalid box.
VANTREL_GLOBE_EXPORT std::vector<GeoBox> wrapLonLatBounds(const GeoBox& box);

// Fine cells of one level over the box, row by row; empty when more than
// `limit` cells would be needed.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> fineCellsAtLevel(
    const GeoBox& box, std::uint32_t level, std::uint64_t limit);

// Level 0 within `firstLimit`, then each finer level up to `maxLevel` while
// it fits `refineLimit`.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> planFineCells(
    const GeoBox& box, int firstLimit, int refineLimit, std::uint32_t maxLevel);

// Keys of the fine plan (limits 100 and 25, level 6) of a four-value box.
VANTREL_GLOBE_EXPORT QStringList cellKeysForBounds(const QJsonArray& bounds);

} // namespace Vantrel3D::GlobeRuntime
