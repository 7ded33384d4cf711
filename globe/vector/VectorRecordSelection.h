#pragma once

// The import stage that decides which records are read: the plain query of
// the request box, the grid cells around the viewer, or a WGS84 overview
// region; paged through a query cursor or cut from a cached id list; or
// answered as a density overview without reading any geometry.

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorProgress.h"
#include "globe/vector/VectorQueryWorkspace.h"
#include "viewer/data/GisFeatureRequest.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
class CoordinateTransformer;
}

namespace Vantrel3D::GlobeRuntime {

class VectorKeptRecords;
class VectorQueryCursor;
class VectorSourceSession;
struct VectorImportResult;

// What the stage works on; the references point into the running import,
// which holds the session lock.
struct VectorSelectionContext {
    const QJsonObject& settings;
    const std::shared_ptr<VectorSourceSession>& session; // its state holds the prepared feature source
    const Vantrel::Core::CoordinateSystems::CoordinateSystem& sourceCrs;
    const Vantrel::Core::CoordinateSystems::CoordinateSystem& wgs84;
    const Vantrel::Core::CoordinateSystems::CoordinateTransformer& toWgs84;
    VectorImportResult& result; // `epsgCode` names the source CRS
    std::shared_ptr<VectorQueryCursor> cursor; // the caller's, replaced by a new query's
    const std::atomic<bool>& cancel;
    const VectorProgressFunction& progress;
    // Filled by the stage; its extent is empty after a cell or region selection.
    Vantrel::Viewer::FeatureSources::GisFeatureRequest request;
    // Pays for the ids of a cursor page while the import reads them.
    VectorQueryWorkspace workspace;
    // Records of the first page that a cell query read anyway; null when none are kept.
    std::shared_ptr<VectorKeptRecords> keptRecords;
};

// Runs the stage. True with the ids to read; false when the result is
// already complete (a density overview). Failures throw: std::runtime_error,
// or VectorBudgetExceeded for limits and budget refusals.
VANTREL_GLOBE_EXPORT bool selectVectorRecords(VectorSelectionContext& context, std::vector<int>& ids);

// The cells of a viewport import: the cell "sourceCell" names, else the base
// cells under "bounds"; none when the key or the box is unusable.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> requestedSourceCells(const QJsonObject& settings);

// The compact JSON text of overview bounds: the key of density summaries and
// the tail of an overview query key.
VANTREL_GLOBE_EXPORT QString vectorOverviewBoundsKey(const QJsonArray& bounds);

} // namespace Vantrel3D::GlobeRuntime
