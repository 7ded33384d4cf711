#pragma once

#include "BenchFixtures.h"

#include "viewer/render/RenderJob.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewerRenderHost.h"

#include <memory>

// The map widget as a render job sees it, for timing whole frames of the job
// pipeline: every tile is drawn (no tile cache), nothing is posted to the GUI
// thread, the finished tiles are kept, and the pool is the benchmark's own.
namespace Vantrel::Bench {

class BenchRenderHost : public Viewer::GisViewerRenderHost {
public:
    BenchRenderHost(Viewer::GisViewer& viewer, int threads);

    bool tryGetCachedRenderTile(const QString& key, int generation, bool preview,
                                Viewer::Rendering::RenderTile& out) override;
    void storeCachedRenderTile(const QString& key, const Viewer::Rendering::RenderTile& tile) override;
    Viewer::Rendering::RenderWorkerPool* workerPool() override { return &m_pool; }
    void postDrawingProgress(int generation, int percent) override;
    void postProgressiveTile(const RenderContext& context, const Viewer::Rendering::RenderTile& tile) override;
    void postBackendReport(const Viewer::Rendering::RenderBackendReport& report) override;
    void postEarlyCancel(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers) override;
    void postOutcome(Viewer::Rendering::RenderJobOutcome outcome) override;
    void postFailure(const RenderContext& context, qint64 elapsedMs, bool hasVisibleLayers) override;

    // The whole job body (its own worker plan), as the widget's job thread
    // runs it; false when it was cancelled or failed.
    bool runJob(const RenderContext& context);
    // The tiles of the frame drawn by exactly `workers` pool threads through
    // the job's tile worker; false unless every tile came back.
    bool runTiles(const RenderContext& context, int workers);

    const QList<Viewer::Rendering::RenderTile>& tiles() const { return m_tiles; }
    // The last frame's tiles on one white image.
    QImage stitched(const QSize& size) const;

private:
    Viewer::Rendering::RenderWorkerPool m_pool;
    QList<Viewer::Rendering::RenderTile> m_tiles;
    bool m_completed = false;
};

// A map of the given files (the first on top) with its own bench host, set
// up for job frames over `view`: painter back end, hardware acceleration
// off, caches prepared, a first frame drawn and the spatial indexes ready.
struct BenchJobFrame {
    BenchJobFrame(const QStringList& paths, const QSize& size, const BenchExtent& view);
    ~BenchJobFrame();
    Viewer::Rendering::RenderContext context() const;

    std::unique_ptr<Viewer::GisViewer> viewer;
    std::unique_ptr<BenchRenderHost> host;
    QString error;
};

} // namespace Vantrel::Bench
