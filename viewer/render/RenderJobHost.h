#pragma once

#include "viewer/render/RenderComposeResult.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderLayerTilePlan.h"
#include "viewer/render/RenderTile.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>

namespace Vantrel::Core::Layers {
class GisLayer;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Viewer::Rendering {

class IRenderBackend;
class RenderWorkerPool;
struct RenderJobOutcome;

// The once-per-job report of the back end a job draws with.
struct RenderBackendReport {
    RenderContext context;
    QString name;
    bool hardware = false;
    bool fallback = false;
    QString diagnostic;
    QString fallbackReason;
};

// What a render job and its tile workers need of the viewer. The map widget
// implements it; tests drive the job with their own. Query and drawing
// operations are called from the job thread and the pool threads; the post*
// operations hand a message to the GUI thread and return at once (the
// receiver drops messages of superseded generations where the job's text
// says so).
class VANTREL_VIEWER_EXPORT RenderJobHost {
public:
    RenderJobHost() = default;
    RenderJobHost(const RenderJobHost&) = delete;
    RenderJobHost& operator=(const RenderJobHost&) = delete;
    virtual ~RenderJobHost();

    virtual bool isRenderCancelled(const RenderContext& context) const = 0;
    virtual void prepareRenderCaches(const RenderContext& context) = 0;
    virtual QList<QRect> createRenderTiles(const RenderContext& context) const = 0;
    virtual int renderTileSize(const RenderContext& context) const = 0;
    virtual RenderContext createTileRenderContext(const RenderContext& frame, const QRect& tile) const = 0;
    virtual QString layerDisplayName(const Core::Layers::GisLayer& layer) const = 0;
    // The layer's style labels are enabled and visible at the scale.
    virtual bool layerLabelsVisible(const Core::Layers::GisLayer& layer, double scale) const = 0;
    virtual bool shouldUseLayerParallelRendering(const RenderContext& context, const RenderLayerTilePlan& plan,
                                                 QString* reason) const = 0;
    virtual QString renderTileCacheKey(const RenderContext& context, const QRect& tile) const = 0;
    virtual bool tryGetCachedRenderTile(const QString& key, int generation, bool preview, RenderTile& out) = 0;
    virtual void storeCachedRenderTile(const QString& key, const RenderTile& tile) = 0;
    virtual void renderMap(IRenderBackend& backend, const RenderContext& context) = 0;
    virtual RenderComposeResult renderLayerTileComposeSequential(IRenderBackend& backend,
                                                                 const RenderComposeJob& job,
                                                                 const RenderLayerTilePlan& plan,
                                                                 const RenderContext& context) = 0;
    virtual QColor backgroundColor() const = 0;
    // Null when the viewer has none: the job then renders nothing.
    virtual RenderWorkerPool* workerPool() = 0;
    virtual void writeRenderStepLog(int generation, const QString& step, qint64 elapsedMs,
                                    const QString& detail) const = 0;
    virtual void writeOsmRenderDiagnostic(const QString& step, int generation, const QString& layer,
                                          const QString& path, const QString& details, qint64 elapsedMs) = 0;

    virtual void postDrawingProgress(int generation, int percent) = 0;
    virtual void postProgressiveTile(const RenderContext& context, const RenderTile& tile) = 0;
    virtual void postBackendReport(const RenderBackendReport& report) = 0;
    virtual void postEarlyCancel(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers) = 0;
    virtual void postOutcome(RenderJobOutcome outcome) = 0;
    // The job failed with an exception: the viewer finishes it without a commit.
    virtual void postFailure(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers) = 0;
    // Between the pool run and the outcome post; nothing by default.
    virtual void afterWorkerRun(const RenderContext& context);
};

} // namespace Vantrel::Viewer::Rendering
