#include "globe/scene/BuildingViewportStream.h"

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/scene/SceneLayerValidation.h"
#include "globe/vector/VectorImport.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr int pageSize = 256;

} // namespace

BuildingViewportStream::BuildingViewportStream(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &BuildingViewportStream::startQuery);
    connect(&m_watcher, &QFutureWatcher<Query>::finished, this, &BuildingViewportStream::handleQuery);
    m_pageJob.onResult = [this](std::uint64_t jobGeneration, GlobeSceneLayer layer) {
        handlePage(jobGeneration, std::move(layer));
    };
}

BuildingViewportStream::~BuildingViewportStream()
{
    cancel();
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
    m_pageJob.onResult = nullptr;
}

std::uint64_t BuildingViewportStream::setView(QJsonObject settings, QJsonArray view,
                                              std::function<bool(Vec3, double&)> terrain, double exaggeration,
                                              QString name)
{
    cancel();
    m_cellKey.reset();
    for (const char* key : {"path", "sourceLayer", "sourceCrs"}) {
        if (settings.value(QLatin1String(key)) != m_settings.value(QLatin1String(key))) {
            m_sourceSession.reset();
            break;
        }
    }
    m_name = std::move(name);
    m_settings = std::move(settings);
    m_view = std::move(view);
    m_terrain = std::move(terrain);
    m_exaggeration = exaggeration;
    m_pageOffset = 0;
    m_nextPageOffset = 0;
    m_morePages = false;
    m_wanted = true;
    m_timer.start();
    return m_generation;
}

std::uint64_t BuildingViewportStream::setCell(QJsonObject settings, QString cellKey,
                                              std::function<bool(Vec3, double&)> terrain, double exaggeration,
                                              QString name)
{
    const std::optional<GeographicQueryCell> cell = parseVectorCellKey(cellKey);
    QJsonArray view = cell ? cellBoundsJson(*cell) : QJsonArray();
    const std::uint64_t generation =
        setView(std::move(settings), std::move(view), std::move(terrain), exaggeration, std::move(name));
    m_cellKey = std::move(cellKey);
    return generation;
}

void BuildingViewportStream::cancel()
{
    m_queryCursor.reset();
    ++m_generation;
    m_wanted = false;
    if (m_queryCancel)
        m_queryCancel->store(true);
    m_pageJob.cancel();
    m_extruding = false;
    m_timer.stop();
    m_terrain = nullptr;
}

bool BuildingViewportStream::busy() const
{
    return m_wanted || m_querying || m_pageJob.busy();
}

void BuildingViewportStream::startQuery()
{
    if (!m_wanted || m_querying || m_extruding || m_pageJob.busy())
        return;
    m_timer.stop();
    QString error;
    if (!validateSceneLayerState(m_settings, error)) {
        finish(error);
        return;
    }
    if (m_settings.value(QStringLiteral("kind")).toString() != QLatin1String("buildings")
        || !m_settings.value(QStringLiteral("mappedAttributes")).toBool()) {
        finish(QStringLiteral("Viewport extrusion requires mapped building settings."));
        return;
    }
    QJsonObject query{{QStringLiteral("autoViewport"), true},
                      {QStringLiteral("bounds"), m_view},
                      {QStringLiteral("boundsWgs84"), true},
                      {QStringLiteral("pageSize"), pageSize},
                      {QStringLiteral("pageOffset"), m_pageOffset},
                      {QStringLiteral("attributeFields"), QJsonArray()}};
    if (m_cellKey) {
        if (!parseVectorCellKey(*m_cellKey)) {
            finish(QStringLiteral("Invalid extrusion source cell."));
            return;
        }
        query.insert(QStringLiteral("sourceCell"), *m_cellKey);
    }
    m_queryCancel = std::make_shared<std::atomic<bool>>(false);
    m_querying = true;
    m_watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
        [generation = m_generation, path = m_settings.value(QStringLiteral("path")).toString(),
         layer = m_settings.value(QStringLiteral("sourceLayer")).toInt(0),
         crs = m_settings.value(QStringLiteral("sourceCrs")).toString(), cancel = m_queryCancel,
         query = std::move(query), session = m_sourceSession, cursor = m_queryCursor]() mutable {
            Query result;
            result.generation = generation;
            try {
                // A fresh stream registers its source first and reads every
                // page with a session: without one the import refuses a view
                // with nothing in it, which it answers empty once a session
                // exists, and the same view must give the same answer.
                if (!session) {
                    VectorImportResult opened = importVector(path, layer, crs, *cancel,
                        QJsonObject{{QStringLiteral("sourceOnly"), true}}, {}, nullptr, nullptr, nullptr);
                    if (!opened.error.isEmpty() || !opened.session) {
                        result.page = std::move(opened);
                        return result;
                    }
                    session = std::move(opened.session);
                }
                result.page = importVector(path, layer, crs, *cancel, query, {}, session, cursor, nullptr);
            } catch (const std::exception& e) {
                result.page.error = QString::fromUtf8(e.what());
            } catch (...) {
                result.page.error = QStringLiteral("Extrusion source page read failed.");
            }
            return result;
        }));
}

void BuildingViewportStream::handleQuery()
{
    m_querying = false;
    Query result = m_watcher.result();
    if (!m_wanted || result.generation != m_generation)
        return;
    VectorImportResult& page = result.page;
    if (!page.error.isEmpty()) {
        finish(page.error);
        return;
    }
    if (page.coordinateSystemRequired || !page.session) {
        finish(QStringLiteral("Select an explicit source layer and valid source CRS for extrusion."));
        return;
    }
    m_sourceSession = page.session;
    m_queryCursor = page.cursor;
    m_nextPageOffset = page.nextOffset;
    m_morePages = page.hasMore;
    // A source that repeats a page would otherwise stream forever.
    if (m_morePages && m_nextPageOffset <= m_pageOffset) {
        finish(QStringLiteral("Extrusion source page did not advance."));
        return;
    }
    if (page.polygons.empty()) {
        advance();
        return;
    }
    m_extruding = true;
    m_jobGeneration = m_generation;
    m_pageJob.request(page, m_settings, m_terrain, m_exaggeration, m_name);
}

void BuildingViewportStream::handlePage(std::uint64_t, GlobeSceneLayer layer)
{
    m_extruding = false;
    if (!m_wanted || m_jobGeneration != m_generation)
        return;
    if (!layer.error.isEmpty()) {
        finish(layer.error);
        return;
    }
    const std::uint64_t generation = m_generation;
    const bool kept = onPage ? onPage(generation, m_pageOffset, std::move(layer)) : true;
    if (generation != m_generation)
        return;
    if (!kept)
        finish(QStringLiteral("Extrusion page residency budget exceeded."));
    else
        advance();
}

void BuildingViewportStream::advance()
{
    m_pageOffset = m_nextPageOffset;
    if (!m_morePages)
        finish(QString());
    else
        m_timer.start();
}

void BuildingViewportStream::finish(QString message)
{
    m_wanted = false;
    m_timer.stop();
    m_terrain = nullptr;
    if (onFinished)
        onFinished(m_generation, std::move(message));
}

} // namespace Vantrel3D::GlobeRuntime
