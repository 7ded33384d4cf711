#pragma once

// What the session's callers charge for the values they cache.

#include "vantrel.globe_export.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorSourceFeature;

// Record ids of a multi-cell page request, with the overhead of its entry.
VANTREL_GLOBE_EXPORT std::uint64_t vectorRequestRecordIdsBytes(const QString& key, const std::vector<int>& ids);
// Record ids of one grid cell.
VANTREL_GLOBE_EXPORT std::uint64_t vectorCellRecordIdsBytes(const QString& key, const std::vector<int>& ids);
// A decoded source record: its parts, their points and keys, and its values.
VANTREL_GLOBE_EXPORT std::uint64_t vectorSourceFeatureBytes(const VectorSourceFeature& feature);

} // namespace Vantrel3D::GlobeRuntime
