#pragma once

#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderJobHost.h"
#include "viewer/render/RenderJobShared.h"
#include "viewer/render/RenderWorkerPool.h"

#include <QHash>
#include <QImage>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Vantrel::Viewer::Rendering::Tests {

// A job host without a widget: tiles, cache and drawing under the test's
// control, every step and message recorded.
class FakeRenderJobHost : public RenderJobHost {
public:
    explicit FakeRenderJobHost(int poolThreads = 2);
    ~FakeRenderJobHost() override;

    std::atomic<int> generation{1};
    QList<QRect> tiles;
    bool layerParallel = false;
    std::function<void()> onPrepare;
    std::function<void(int tileIndex)> onCacheLookup;
    std::function<void()> onBackendReport;
    // Draws the frame's pattern, then runs this (may throw or clear the flag).
    std::function<void(const RenderContext& tileContext)> onRenderMap;
    std::function<RenderComposeResult(const RenderComposeJob&)> compose;
    bool throwOnCreateTiles = false;

    mutable std::mutex mutex;
    QStringList steps;
    QStringList details;
    QHash<QString, RenderTile> cache;
    int cacheStores = 0;
    QList<int> progress;
    QList<RenderTile> progressiveTiles;
    QList<RenderBackendReport> reports;
    int earlyCancels = 0;
    int failures = 0;
    QList<RenderJobOutcome> outcomes;
    std::unique_ptr<RenderWorkerPool> pool;

    RenderContext context(int width, int height) const;
    QStringList stepsNamed(const QString& name) const;

    bool isRenderCancelled(const RenderContext& context) const override;
    void prepareRenderCaches(const RenderContext& context) override;
    QList<QRect> createRenderTiles(const RenderContext& context) const override;
    int renderTileSize(const RenderContext& context) const override;
    RenderContext createTileRenderContext(const RenderContext& frame, const QRect& tile) const override;
    QString layerDisplayName(const Core::Layers::GisLayer& layer) const override;
    bool layerLabelsVisible(const Core::Layers::GisLayer& layer, double scale) const override;
    bool shouldUseLayerParallelRendering(const RenderContext& context, const RenderLayerTilePlan& plan,
                                         QString* reason) const override;
    QString renderTileCacheKey(const RenderContext& context, const QRect& tile) const override;
    bool tryGetCachedRenderTile(const QString& key, int generation, bool preview, RenderTile& out) override;
    void storeCachedRenderTile(const QString& key, const RenderTile& tile) override;
    void renderMap(IRenderBackend& backend, const RenderContext& context) override;
    RenderComposeResult renderLayerTileComposeSequential(IRenderBackend& backend, const RenderComposeJob& job,
                                                         const RenderLayerTilePlan& plan,
                                                         const RenderContext& context) override;
    QColor backgroundColor() const override;
    RenderWorkerPool* workerPool() override;
    void writeRenderStepLog(int generation, const QString& step, qint64 elapsedMs,
                            const QString& detail) const override;
    void writeOsmRenderDiagnostic(const QString&, int, const QString&, const QString&, const QString&,
                                  qint64) override
    {
    }
    void postDrawingProgress(int generation, int percent) override;
    void postProgressiveTile(const RenderContext& context, const RenderTile& tile) override;
    void postBackendReport(const RenderBackendReport& report) override;
    void postEarlyCancel(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers) override;
    void postOutcome(RenderJobOutcome outcome) override;
    void postFailure(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers) override;
};

// The tiles of an outcome drawn into one frame image.
QImage stitch(const QList<RenderTile>& tiles, const QSize& size, const QColor& background);

} // namespace Vantrel::Viewer::Rendering::Tests
