#include "BenchRenderHost.h"

#include "ViewerFrames.h"

#include "viewer/render/RenderJobShared.h"
#include "viewer/widget/GisViewer.h"

#include <QPainter>

#include <atomic>
#include <mutex>

namespace Vantrel::Bench {

using namespace Viewer::Rendering;

BenchRenderHost::BenchRenderHost(Viewer::GisViewer& viewer, int threads)
    : GisViewerRenderHost(viewer), m_pool(threads)
{
    setBackgroundColor(0xffffffffu);
}

bool BenchRenderHost::tryGetCachedRenderTile(const QString&, int, bool, RenderTile&)
{
    return false;
}

void BenchRenderHost::storeCachedRenderTile(const QString&, const RenderTile&) {}

void BenchRenderHost::postDrawingProgress(int, int) {}

void BenchRenderHost::postProgressiveTile(const RenderContext&, const RenderTile&) {}

void BenchRenderHost::postBackendReport(const RenderBackendReport&) {}

void BenchRenderHost::postEarlyCancel(const RenderContext&, qint64, bool)
{
    m_completed = false;
}

void BenchRenderHost::postOutcome(RenderJobOutcome outcome)
{
    m_completed = outcome.results.size() == outcome.expectedTiles;
    m_tiles = std::move(outcome.results);
}

void BenchRenderHost::postFailure(const RenderContext&, qint64, bool)
{
    m_completed = false;
}

bool BenchRenderHost::runJob(const RenderContext& context)
{
    m_completed = false;
    m_tiles.clear();
    RenderJobStart start;
    start.host = this;
    start.context = context;
    start.hasVisibleLayers = true;
    renderJobBody(start);
    return m_completed;
}

bool BenchRenderHost::runTiles(const RenderContext& frame, int workers)
{
    RenderContext context = frame;
    context.workers = workers;
    std::atomic<std::int32_t> next{0};
    std::mutex mutex;
    QList<RenderTile> results;
    RenderJobShared shared;
    shared.host = this;
    shared.context = context;
    shared.tiles = createRenderTiles(context);
    shared.nextTile = &next;
    shared.results = &results;
    shared.resultsMutex = &mutex;
    shared.progress.host = this;
    shared.progress.generation = context.generation;
    shared.progress.expectedTiles = static_cast<std::int32_t>(shared.tiles.size());
    shared.progress.enabled = false;
    m_pool.run(workers, [&shared](std::int32_t worker, RenderWorkerPool::BackendSlot& backend) {
        renderTileStep(shared, worker, backend);
    });
    m_tiles = std::move(results);
    return m_tiles.size() == shared.tiles.size();
}

QImage BenchRenderHost::stitched(const QSize& size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const RenderTile& tile : m_tiles)
        painter.drawImage(tile.rect.topLeft(), tile.image);
    return image;
}

BenchJobFrame::BenchJobFrame(const QStringList& paths, const QSize& size, const BenchExtent& view)
{
    viewer = loadViewer(paths, size, &error);
    if (!viewer)
        return;
    viewer->setUseHardwareAcceleration(false);
    viewer->setRenderBackendPreference(Viewer::Rendering::RenderBackendPreference::QtPainter);
    viewer->setViewExtent(toExtent(view));
    host = std::make_unique<BenchRenderHost>(*viewer, 8);
    const RenderContext c = context();
    host->prepareRenderCaches(c);
    host->runTiles(c, 4);
    waitForSpatialIndexes(*viewer, 120000);
}

BenchJobFrame::~BenchJobFrame() = default;

RenderContext BenchJobFrame::context() const
{
    return viewer->createRenderContext(viewer->renderGeneration());
}

} // namespace Vantrel::Bench
