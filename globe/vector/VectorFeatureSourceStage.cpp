#include "globe/vector/VectorFeatureSourceStage.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QFileInfo>

#include <cpl_error.h>
#include <gdal.h>

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Admission = GdalShapefileFeatureSource::MemoryAdmissionFunction;

// Charges the shared CPU root; a refusal throws `message`, or gives an empty
// lease when there is none.
Admission rootAdmission(const char* message)
{
    return [message](unsigned long long bytes) -> std::shared_ptr<void> {
        std::shared_ptr<void> lease = VectorSourceCacheBudget::sharedCpuRoot()->tryAcquire(bytes);
        if (!lease && message != nullptr) {
            throw VectorBudgetExceeded(message);
        }
        return lease;
    };
}

void clearSessionCaches(VectorSourceSession::State& state)
{
    state.cellRecordIds.cache.clear();
    state.requestRecordIds.cache.clear();
    state.preparedFeatures.cache.clear();
    state.sourceFeatures.cache.clear();
    state.densitySummaries.clear();
}

} // namespace

QString vectorOpenFailureMessage(const QString& path, const QString& gdalReason)
{
    QString reason = gdalReason.isEmpty() ? QString::fromUtf8(CPLGetLastErrorMsg()).trimmed() : gdalReason;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const char* driver = nullptr;
    if (suffix == QStringLiteral("parquet")) {
        driver = "Parquet";
    } else if (suffix == QStringLiteral("arrow") || suffix == QStringLiteral("arrows")
        || suffix == QStringLiteral("feather") || suffix == QStringLiteral("ipc")) {
        driver = "Arrow";
    }
    if (driver != nullptr && GDALGetDriverByName(driver) == nullptr) {
        reason = QStringLiteral("The %1 GDAL driver is not installed or could not be loaded. Check the application's "
                                "gdalplugins folder and SDK runtime dependencies.")
                     .arg(QString::fromUtf8(driver));
    }
    if (reason.isEmpty()) {
        reason = QStringLiteral(
            "No deployed GDAL driver recognized this source, or the source is invalid or inaccessible.");
    }
    return QStringLiteral("Could not open vector source: %1\n%2").arg(path, reason);
}

Vantrel::Core::Spatial::SpatialIndexType vectorSpatialIndexType(const QString& text)
{
    using Vantrel::Core::Spatial::SpatialIndexType;
    if (text == QStringLiteral("quadtree")) {
        return SpatialIndexType::QuadTree;
    }
    if (text == QStringLiteral("hilbert")) {
        return SpatialIndexType::RTreeHilbert;
    }
    return SpatialIndexType::RTree;
}

VectorActiveCallbacks::VectorActiveCallbacks(
    VectorSourceSession::State& state, const std::atomic<bool>& cancel, const VectorProgressFunction& progress)
    : m_state(state)
{
    m_state.activeCancel = &cancel;
    m_state.progress = progress;
}

VectorActiveCallbacks::~VectorActiveCallbacks()
{
    m_state.activeCancel = nullptr;
    m_state.progress = nullptr;
}

void prepareVectorFeatureSource(VectorSourceSession::State& state, const QString& path, int layerIndex,
    const QString& indexText, VectorImportResult& result)
{
    if (state.featureSource && state.indexKind != indexText) {
        state.featureSource.reset();
        clearSessionCaches(state);
    }
    if (!state.featureSource) {
        state.indexKind = indexText;
        VectorSourceSession::State* raw = &state;
        // Both hooks read the state at call time: a source prepared by one
        // import reports to, and is cancelled by, whichever import runs.
        auto source = std::make_unique<GdalShapefileFeatureSource>(path, vectorSpatialIndexType(indexText), true,
            [raw](int percent) {
                reportProgress(raw->progress, QStringLiteral("Preparing SDK spatial index"), percent, 100);
            },
            nullptr, [raw] { return raw->activeCancel != nullptr && raw->activeCancel->load(); }, layerIndex);
        source->setLocatorAdmission(rootAdmission("Shared CPU admission denied SDK locator table."));
        source->setIndexShapeAdmission(rootAdmission("Shared CPU admission denied SDK index shapes."));
        source->setIndexWorkspaceAdmission(rootAdmission("Shared CPU admission denied SDK index workspace."));
        source->setRTreeNodeAdmission(rootAdmission("Shared CPU admission denied SDK R-tree nodes."));
        source->setQuadTreeNodeAdmission(rootAdmission("Shared CPU admission denied SDK Quadtree nodes."));
        source->setGeometryCacheAdmission(rootAdmission(nullptr));
        // The import may still refuse the layer for its size: its index
        // cache is written only once an import of it has gone through.
        source->setIndexCacheWriteHeld(true);
        state.featureSource = std::move(source);
    }
    // A source left unopened by an earlier call (cancelled, say) is opened
    // again rather than queried closed.
    if (!state.featureSource->isOpen()) {
        bool opened = false;
        try {
            opened = state.featureSource->open();
        } catch (...) {
            state.featureSource.reset();
            throw;
        }
        if (!opened) {
            // A source stopped by the running import's cancel flag did not fail.
            if (state.activeCancel != nullptr && state.activeCancel->load()) {
                throw std::runtime_error("Operation cancelled.");
            }
            throw std::runtime_error("Vantrel could not open the vector file.");
        }
        state.openGeneration.fetch_add(1);
    }
    state.denseRecordCount.store(state.featureSource->denseRecordCount());
    result.featureCount = state.featureSource->featureCount();
    result.spatialIndexReady = state.featureSource->isSpatialIndexReady();
}

} // namespace Vantrel3D::GlobeRuntime
