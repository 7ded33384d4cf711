#pragma once

// The import's source stages: why a dataset did not open, and the feature
// source a session keeps, prepared under the shared CPU budget.

#include "core/spatial/index/SpatialIndexType.h"
#include "globe/vector/VectorProgress.h"
#include "globe/vector/VectorSourceSession.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

// "Could not open vector source: <path>", a line break and the reason: GDAL's
// last error, or for Parquet and Arrow files whose driver is missing, a
// message naming the driver. Call right after the failed open; `gdalReason`,
// when given, stands for GDAL's last error (a watch's failureReason).
VANTREL_GLOBE_EXPORT QString vectorOpenFailureMessage(const QString& path, const QString& gdalReason = QString());

// "quadtree" and "hilbert" name their index; anything else is an R-tree.
VANTREL_GLOBE_EXPORT Vantrel::Core::Spatial::SpatialIndexType vectorSpatialIndexType(const QString& text);

// Installs the running import's cancel flag and progress function in the
// session state, so that the feature source's callbacks reach that import,
// and clears both however the import leaves. The state's lock is held.
class VANTREL_GLOBE_EXPORT VectorActiveCallbacks {
public:
    VectorActiveCallbacks(
        VectorSourceSession::State& state, const std::atomic<bool>& cancel, const VectorProgressFunction& progress);
    VectorActiveCallbacks(const VectorActiveCallbacks&) = delete;
    VectorActiveCallbacks& operator=(const VectorActiveCallbacks&) = delete;
    ~VectorActiveCallbacks();

private:
    VectorSourceSession::State& m_state;
};

// Keeps the state's feature source over `layerIndex` of `path` with the
// index `indexText` names: a source of another index is dropped together
// with the session's five caches; a new one charges its structures to the
// shared CPU root and is opened, as is a kept source a failed call left
// closed (a refusal throws VectorBudgetExceeded and drops the source; a failed
// open throws std::runtime_error "Operation cancelled." when the active cancel
// flag stopped it, else "Vantrel could not open the vector file.", and keeps
// the source). Each open advances the state's open generation. Then records the dense record count
// in the state and the feature count and index readiness in `result`.
VANTREL_GLOBE_EXPORT void prepareVectorFeatureSource(VectorSourceSession::State& state, const QString& path,
    int layerIndex, const QString& indexText, VectorImportResult& result);

} // namespace Vantrel3D::GlobeRuntime
