#pragma once

// Steps of record selection shared by its source files; internal to the
// library.

#include "globe/vector/VectorRecordSelection.h"

#include "core/foundation/shapes/GisExtent.h"
#include "globe/vector/GeoBox.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

inline constexpr int maxSelectedRecords = 250'000;

inline void throwIfSelectionCancelled(const std::atomic<bool>& cancel)
{
    if (cancel.load()) {
        throw std::runtime_error("Operation cancelled.");
    }
}

// An id list the stage slices into the requested page.
using VectorSelectedIds = std::shared_ptr<const std::vector<int>>;

// What a cursor query pages over; its kind picks the texts of its failures.
struct VectorCursorQuery {
    bool viewport = true; // cells are tracked and pages end at cell boundaries
    std::function<QList<Vantrel::Core::Shapes::GisExtent>()> regions; // in the source CRS, asked for a new query only
    QStringList cellKeys; // one per region for viewports
    QString queryKey;
    bool scanRegions = false; // viewports whose first cell is coarse
};

// One page of a feature-source cursor, counted in the session's page reads
// and checked for cancellation before and after; a page that is not valid
// throws std::runtime_error `invalidated`.
Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource::QueryCursor::Page readCheckedPage(
    VectorSelectionContext& context, Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource::QueryCursor& cursor,
    int maximumIds, const char* invalidated);

// Pages through the context's cursor (a new one at offset 0) and fills the
// result's page fields. An interrupted read leaves the cursor unusable, so
// that a retry is told to restart instead of skipping records.
std::vector<int> readCursorPage(VectorSelectionContext& context, const VectorCursorQuery& query);

// The viewport selection: cursor pages, or the ids of every cell (null after
// a cursor page, which is already sliced).
VectorSelectedIds selectViewportRecords(VectorSelectionContext& context, std::vector<int>& pageIds);

// The overview-region selection, likewise.
VectorSelectedIds selectOverviewRegionRecords(VectorSelectionContext& context, std::vector<int>& pageIds);

// WGS84 to the source CRS; null when the source is in WGS84 (EPSG:4326).
std::unique_ptr<Vantrel::Core::CoordinateSystems::CoordinateTransformer> wgs84ToSource(
    const VectorSelectionContext& context);

// A WGS84 box as a region of the source, transformed with 21 points per edge
// when a transformer is given.
Vantrel::Core::Shapes::GisExtent sourceRegion(
    const Vantrel::Core::CoordinateSystems::CoordinateTransformer* fromWgs84, const GeoBox& box);

// The cached density overview of the request's overview bounds, as the
// result; false when none is cached.
bool answerFromDensityCache(VectorSelectionContext& context);

// Counts the records' extent centres into a density grid and sets the
// result's density fields and marker mesh.
void buildDensityOverview(VectorSelectionContext& context, const std::vector<int>& ids);

} // namespace Vantrel3D::GlobeRuntime
