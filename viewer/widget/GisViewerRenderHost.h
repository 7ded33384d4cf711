#pragma once

#include "viewer/render/RenderJobHost.h"
#include "vantrel.viewer_export.h"

#include <QRgb>

#include <atomic>

namespace Vantrel::Viewer {

class GisViewer;

// The map widget as its render jobs see it. Query and drawing calls come
// from the job and pool threads; messages are posted to the widget's thread
// and dropped once the widget goes. Tiles are read from and stored to the
// widget's render tile cache; layer-tile composition is not built yet, so
// every drawn tile takes the whole-map path.
class VANTREL_VIEWER_EXPORT GisViewerRenderHost : public Rendering::RenderJobHost {
public:
    using RenderContext = Rendering::RenderContext;

    explicit GisViewerRenderHost(GisViewer& viewer);
    ~GisViewerRenderHost() override;

    // Set on the GUI thread before a job starts; read by the workers.
    void setBackgroundColor(QRgb rgba) { m_background.store(rgba); }

    bool isRenderCancelled(const RenderContext& context) const override;
    void prepareRenderCaches(const RenderContext& context) override;
    QList<QRect> createRenderTiles(const RenderContext& context) const override;
    int renderTileSize(const RenderContext& context) const override;
    RenderContext createTileRenderContext(const RenderContext& frame, const QRect& tile) const override;
    QString layerDisplayName(const Core::Layers::GisLayer& layer) const override;
    bool layerLabelsVisible(const Core::Layers::GisLayer& layer, double scale) const override;
    bool shouldUseLayerParallelRendering(const RenderContext& context, const Rendering::RenderLayerTilePlan& plan,
                                         QString* reason) const override;
    QString renderTileCacheKey(const RenderContext& context, const QRect& tile) const override;
    bool tryGetCachedRenderTile(const QString& key, int generation, bool preview,
                                Rendering::RenderTile& out) override;
    void storeCachedRenderTile(const QString& key, const Rendering::RenderTile& tile) override;
    void renderMap(Rendering::IRenderBackend& backend, const RenderContext& context) override;
    Rendering::RenderComposeResult renderLayerTileComposeSequential(Rendering::IRenderBackend& backend,
                                                                    const Rendering::RenderComposeJob& job,
                                                                    const Rendering::RenderLayerTilePlan& plan,
                                                                    const RenderContext& context) override;
    QColor backgroundColor() const override;
    Rendering::RenderWorkerPool* workerPool() override;
    void writeRenderStepLog(int generation, const QString& step, qint64 elapsedMs,
                            const QString& detail) const override;
    void writeOsmRenderDiagnostic(const QString& step, int generation, const QString& layer, const QString& path,
                                  const QString& details, qint64 elapsedMs) override;

    void postDrawingProgress(int generation, int percent) override;
    void postProgressiveTile(const RenderContext& context, const Rendering::RenderTile& tile) override;
    void postBackendReport(const Rendering::RenderBackendReport& report) override;
    void postEarlyCancel(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers) override;
    void postOutcome(Rendering::RenderJobOutcome outcome) override;
    void postFailure(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers) override;

protected:
    GisViewer& viewer() const { return m_viewer; }

private:
    GisViewer& m_viewer;
    std::atomic<QRgb> m_background{0xffe4e4e4};
};

} // namespace Vantrel::Viewer
