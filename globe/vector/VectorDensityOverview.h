#pragma once

// Density overviews: the extent centres of records counted into a WGS84 grid,
// drawn as markers around the centre of the overview bounds.

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorSourceCaches.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>

#include <atomic>
#include <vector>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
}
namespace Vantrel::Viewer::FeatureSources {
class GdalShapefileFeatureSource;
}

namespace Vantrel3D::GlobeRuntime {

// Counts each record's extent centre, transformed to WGS84 unless `toWgs84`
// is null, into a grid of level 16 and at most 4,096 cells charged to the
// shared CPU root; records without an extent are counted apart and no
// geometry is decoded where the source keeps extents. `totalRecords` is left
// 0. Throws std::runtime_error "Operation cancelled.", "Invalid density
// representative coordinate." for a centre the grid refuses, or the grid's
// admission refusal.
VANTREL_GLOBE_EXPORT VectorDensitySummary countVectorDensity(
    const Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource& source, const std::vector<int>& ids,
    const Vantrel::Core::CoordinateSystems::CoordinateTransformer* toWgs84, const std::atomic<bool>& cancel);

// The unit vector of the centre of WGS84 overview bounds (west, south, east,
// north); a box across the antimeridian has its centre longitude wrapped.
VANTREL_GLOBE_EXPORT Vec3 vectorOverviewCentre(const QJsonArray& bounds);

} // namespace Vantrel3D::GlobeRuntime
