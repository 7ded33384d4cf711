#include "globe/scene/BuildingPageJob.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/scene/BuildingPageImport.h"
#include "globe/scene/BuildingPageTerrainCapture.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Capture = BuildingPageTerrainCapture;
constexpr std::size_t captureSlice = 256;

bool withinPageBudget(const std::vector<VectorPolygon>& polygons)
{
    if (polygons.size() > Capture::maxPolygons)
        return false;
    qsizetype pagePoints = 0;
    for (const VectorPolygon& polygon : polygons) {
        if (polygon.rings.size() > Capture::maxRings)
            return false;
        qsizetype polygonPoints = 0;
        for (const QList<Vec3>& ring : polygon.rings)
            polygonPoints += ring.size();
        pagePoints += polygonPoints;
        if (polygonPoints > Capture::maxPolygonPoints || pagePoints > Capture::maxPagePoints)
            return false;
    }
    return true;
}

} // namespace

struct BuildingPageJob::PendingPage {
    QString name;
    std::uint64_t generation = 0;
    VectorImportResult source;
    QJsonObject settings;
    std::function<bool(Vec3, double&)> terrain;
    double exaggeration = 1.0;
};

BuildingPageJob::BuildingPageJob(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &BuildingPageJob::advance);
    connect(&m_watcher, &QFutureWatcher<Result>::finished, this, &BuildingPageJob::handleResult);
}

BuildingPageJob::~BuildingPageJob()
{
    cancel();
    // The watcher would otherwise deliver into a half-destroyed job.
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

std::uint64_t BuildingPageJob::request(const VectorImportResult& page, QJsonObject settings,
                                       std::function<bool(Vec3, double&)> terrain, double exaggeration,
                                       QString name)
{
    // A worker for an older request stops at its next check.
    cancel();
    m_cancel = std::make_shared<std::atomic<bool>>(false);

    auto pending = std::make_unique<PendingPage>();
    pending->name = std::move(name);
    pending->generation = m_generation;
    pending->settings = std::move(settings);
    pending->terrain = std::move(terrain);
    pending->exaggeration = exaggeration;
    VectorImportResult& source = pending->source;
    source.path = page.path;
    source.sourceKey = page.sourceKey;
    source.session = page.session;
    source.sourceOnly = page.sourceOnly;
    source.overview = page.overview;
    source.error = page.error;
    source.allAttributes = page.allAttributes;
    if (!withinPageBudget(page.polygons)) {
        source.error = QStringLiteral("Extrusion job exceeds its source page budget.");
    } else {
        source.polygons = page.polygons;
        if (!page.session) {
            for (const VectorPolygon& polygon : page.polygons) {
                const auto it = page.attributes.constFind(polygon.key);
                if (it != page.attributes.constEnd())
                    source.attributes.insert(it.key(), it.value());
            }
        }
    }
    m_pending = std::move(pending);
    if (!m_working)
        m_timer.start();
    return m_generation;
}

void BuildingPageJob::cancel()
{
    ++m_generation;
    if (m_cancel)
        m_cancel->store(true);
    m_pending.reset();
    m_capture.reset();
    m_timer.stop();
}

bool BuildingPageJob::busy() const
{
    return m_working || m_pending;
}

void BuildingPageJob::advance()
{
    if (m_working || !m_pending)
        return;
    if (!m_pending->source.error.isEmpty()) {
        fail(m_pending->source.error);
        return;
    }
    std::function<bool(Vec3, double&)> sampler;
    if (m_pending->settings.value(QStringLiteral("baseField")).toString().isEmpty()) {
        if (!m_capture)
            m_capture = std::make_unique<BuildingPageTerrainCapture>(m_pending->source, m_pending->exaggeration);
        m_capture->sample(m_pending->terrain, *m_cancel, captureSlice);
        if (!m_capture->error().isEmpty()) {
            fail(m_capture->error());
            return;
        }
        if (!m_capture->complete())
            return;
        sampler = m_capture->reader();
    }

    std::shared_ptr<PendingPage> task(std::move(m_pending));
    m_capture.reset();
    m_timer.stop();
    m_working = true;
    m_watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
        [task, sampler = std::move(sampler), cancel = m_cancel]() {
            Result result;
            result.generation = task->generation;
            try {
                result.layer = importBuildingPage(task->source, task->settings, sampler, *cancel, task->name);
            } catch (const std::exception& e) {
                result.layer = GlobeSceneLayer();
                result.layer.error = QString::fromUtf8(e.what());
            } catch (...) {
                result.layer = GlobeSceneLayer();
                result.layer.error = QStringLiteral("Building page worker failed.");
            }
            return result;
        }));
}

void BuildingPageJob::handleResult()
{
    Result result = m_watcher.result();
    m_working = false;
    if (result.generation == m_generation && onResult)
        onResult(result.generation, std::move(result.layer));
    // The handler may have requested or cancelled; only a page still waiting
    // restarts the ticks.
    if (m_pending && !m_working && !m_timer.isActive())
        m_timer.start();
}

void BuildingPageJob::fail(QString message)
{
    GlobeSceneLayer layer;
    layer.settings = m_pending->settings;
    layer.error = std::move(message);
    const std::uint64_t generation = m_pending->generation;
    m_pending.reset();
    m_capture.reset();
    m_timer.stop();
    if (onResult)
        onResult(generation, std::move(layer));
}

} // namespace Vantrel3D::GlobeRuntime
