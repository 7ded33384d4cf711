#include "viewer3d/streaming/TileStream.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/tiles/LocalTilesetResolver.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/TileAdmission.h"
#include "viewer3d/tiles/TileContentCache.h"
#include "viewer3d/tiles/TileLodSelection.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t streamMinBudget = 67108864;
constexpr std::uint64_t streamMaxBudget = 134217728;
constexpr std::size_t streamCacheBytes = 67108864;
constexpr std::size_t streamCacheEntries = 32;
constexpr int streamTickMs = 250;
constexpr qint64 streamSourceCheckMs = 1000;
constexpr std::uint64_t streamSelectionLimit = 256;
constexpr std::size_t streamTrackedLimit = 4096;
constexpr int streamFetchTimeoutMs = 30000;

// The selection camera: its vertical field of view (degrees) and how far
// ahead of the eye it takes tiles, in render units.
constexpr double streamVerticalFov = 45.0;
constexpr double streamFarDistance = 30.0;
// Metres from the Earth's centre below which a root volume has no placement:
// far inside the Earth, where only unplaced local coordinates put it.
constexpr double streamUnplacedRadius = 1000000.0;

// Where the selection can ever take tiles from, as a sphere in render space.
// The orbit camera looks at a target on the terrain from at most 20 render
// units; the selection takes what its frustum holds up to the far distance
// ahead of the eye, whatever its screen-space error (the error only picks a
// level of a tile it reaches). From any eye, the farthest point of the
// frustum is a far corner, so nothing beyond the terrain's sphere grown by
// the corner's distance from an eye at its target is ever selected.
struct SceneReach {
    Vec3d centre;
    double radius = 0.0;
};

SceneReach sceneReach(const VulkanViewport& view)
{
    Vec3d low{-1.0, 0.0, -1.0};
    Vec3d high{1.0, 0.0, 1.0};
    const TerrainMesh& mesh = view.scene.mesh;
    const std::size_t terrain = std::min<std::size_t>(mesh.firstVectorVertex, mesh.vertices.size());
    bool seen = false;
    for (std::size_t i = 0; i < terrain; ++i) {
        const float* p = mesh.vertices[i].position;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            continue;
        const Vec3d v{double(p[0]), double(p[1]), double(p[2])};
        low = seen ? Vec3d{std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)} : v;
        high = seen ? Vec3d{std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)} : v;
        seen = true;
    }
    // A mesh whose CPU copy went to the GPU still has its height queries' box.
    const TerrainClearance* clearance = mesh.clearance.get();
    if (!seen && clearance && clearance->valid) {
        low = Vec3d{clearance->minX, clearance->hasHeightRange ? clearance->minHeight : 0.0f, clearance->minZ};
        high = Vec3d{clearance->maxX, clearance->hasHeightRange ? clearance->maxHeight : 0.0f, clearance->maxZ};
    }
    const double t = std::tan(streamVerticalFov * 3.14159265358979323846 / 360.0);
    const double aspect = double(std::max(view.width(), 1)) / double(std::max(view.height(), 1));
    const double corner = streamFarDistance * std::sqrt(1.0 + t * t * (1.0 + aspect * aspect));
    const Vec3d half{(high.x - low.x) / 2.0, (high.y - low.y) / 2.0, (high.z - low.z) / 2.0};
    SceneReach reach;
    reach.centre = Vec3d{low.x + half.x, low.y + half.y, low.z + half.z};
    reach.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z) + corner;
    return reach;
}

// "longitude …, latitude …, height … m" of an Earth-centred point.
QString placeText(const Vec3d& ecef)
{
    const Geodetic at = SceneReference::ecefToGeodetic(ecef);
    return QStringLiteral("longitude %1, latitude %2, height %3 m")
        .arg(QString::number(at.longitude, 'f', 6), QString::number(at.latitude, 'f', 6),
             QString::number(at.height, 'f', 0));
}

// Refuses at once a tileset whose root volume lies wholly outside what the
// selection can ever take, saying where it lies, instead of streaming nothing.
void requireTilesetNearScene(const TileLodIndex& index, const SceneReference& reference, const SceneReach& reach)
{
    if (index.nodes.empty())
        return;
    const TileLodNode& root = index.nodes.front();
    const Vec3d& c = root.centre;
    const Vec3d render = reference.toRender(reference.ecefToEnu(c), 1.0);
    const double rx = render.x - reach.centre.x;
    const double ry = render.y - reach.centre.y;
    const double rz = render.z - reach.centre.z;
    const double outside = std::sqrt(rx * rx + ry * ry + rz * rz) - root.radius * reference.renderScale - reach.radius;
    if (!std::isfinite(outside) || outside <= 0.0)
        return;
    const double dx = c.x - reference.ecefOrigin.x;
    const double dy = c.y - reference.ecefOrigin.y;
    const double dz = c.z - reference.ecefOrigin.z;
    const double gap = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) - root.radius, 0.0);
    const QString km = QString::number(gap / 1000.0, 'f', 1);
    if (std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) < streamUnplacedRadius)
        throw std::runtime_error(QStringLiteral("Tileset has no georeference: its root volume lies at the Earth's "
                                                "centre, %1 km from the scene; give its root a transform")
                                     .arg(km)
                                     .toStdString());
    throw std::runtime_error(
        QStringLiteral("Tileset lies %1 km from the scene: its root volume is centred at %2").arg(km, placeText(c)).toStdString());
}

// Where a tileset's root lies when the first view of the stream takes none of
// it (the root's sphere wholly outside the view), so that it is said rather
// than nothing shown; empty when the view holds the root.
QString tilesetOutsideView(const TileLodIndex& index, const TileLodCamera& camera, const SceneReference& reference)
{
    if (index.nodes.empty())
        return {};
    const TileLodNode& root = index.nodes.front();
    // The root alone as a tile with content: the selection keeps it exactly
    // when its sphere meets the view.
    TileLodIndex probe;
    probe.nodes.push_back(TileLodNode{std::nullopt, root.centre, root.radius, 0.0, false, true, {}});
    const std::atomic<bool> cancel{false};
    if (!selectTileLod(probe, camera, cancel, 1).tiles.empty())
        return {};
    const Vec3d enu = reference.fromRender(root.centre, 1.0);
    static const char* const directions[] = {"north", "north-east", "east", "south-east",
                                             "south", "south-west", "west", "north-west"};
    const double bearing = std::atan2(enu.x, enu.y) * 180.0 / 3.14159265358979323846;
    const int octant = int(std::lround((bearing < 0.0 ? bearing + 360.0 : bearing) / 45.0)) % 8;
    const double km = std::sqrt(enu.x * enu.x + enu.y * enu.y) / 1000.0;
    return QStringLiteral("Tileset lies outside the view: its root volume is centred %1 km %2 of the scene, at %3; "
                          "turn the camera towards it")
        .arg(QString::number(km, 'f', 1), QString::fromLatin1(directions[octant]),
             placeText(reference.enuToEcef(enu)));
}

Vec3d streamVec(const QVector3D& v)
{
    return {double(v.x()), double(v.y()), double(v.z())};
}

// Index job body: the hierarchy read and indexed with node bounds moved into
// render space. Never throws; `finished` is written last.
void runTileIndexJob(const std::shared_ptr<TileStreamJob>& job, const QString& key,
                     const std::shared_ptr<const SceneReference>& reference,
                     const std::shared_ptr<NetworkTiles>& fetcher, const SceneReach& reach)
{
    try {
        job->tileset = fetcher ? fetcher->index(QUrl(key), job->cancelled) : resolveLocalTileset(key, job->cancelled);
        job->lodIndex = buildTileLodIndex(job->tileset, job->cancelled);
        requireTilesetNearScene(job->lodIndex, *reference, reach);
        const double scale = reference->renderScale;
        for (TileLodNode& node : job->lodIndex.nodes) {
            node.centre = reference->toRender(reference->ecefToEnu(node.centre), 1.0);
            node.radius *= scale;
            node.error *= scale;
        }
    } catch (const std::exception& error) {
        job->error = QString::fromUtf8(error.what());
    } catch (...) {
        job->error = QStringLiteral("Tileset indexing failed");
    }
    job->finished.store(true);
}

// Keeps the viewport's placed model matched to the camera. Lives on the GUI
// thread with at most one worker thread; see THREADING.md.
class TileController : public QObject {
public:
    using Job = TileStreamJob;

    TileController(VulkanViewport* viewport, const QString& source, bool offline, std::uint64_t geometryBudget);
    ~TileController() override;

private:
    void tick();
    void step();
    void startIndexJob();
    void startBatchJob();
    void trackSources();
    void setTileStatus(const QString& text);
    // Cancels the job and lets the event loop delete the controller.
    void end();
    TileLodCamera selectionCamera() const;

    std::thread worker;
    std::uint64_t geometryBudget = streamMinBudget;
    QPointer<VulkanViewport> viewport;
    std::shared_ptr<const SceneReference> sceneReference;
    QString source;
    std::shared_ptr<Job> job;
    std::shared_ptr<NetworkTiles> fetcher;
    Tileset tileset;
    TileLodIndex lodIndex;
    std::uint64_t sceneRevision = 0;
    bool hierarchyReady = false;
    bool batchInstalled = false;
    std::vector<std::uint64_t> requestedSelection;
    std::vector<std::uint64_t> installedSelection;
    std::shared_ptr<TileContentCache> contentCache;
    std::vector<SourceStamp> trackedSources;
    std::vector<SourceStamp> batchSources;
    QElapsedTimer sourceCheckClock;
    bool sourceChanged = false;
    TileLodCamera camera;
    QMatrix4x4 selectionViewProjection;
    QMatrix4x4 requestViewProjection;
    bool selectionValid = false;
    int selectionHeight = 0;
    std::vector<std::uint64_t> currentSelection;
    std::atomic<bool> selectionCancel{false};
    QTimer* timer = nullptr;
};

TileController::TileController(VulkanViewport* owner, const QString& key, bool offline, std::uint64_t budget)
    : QObject(owner)
    , geometryBudget(budget)
    , viewport(owner)
    , sceneReference(owner->scene.mesh.reference)
    , source(key)
    , sceneRevision(owner->models.placed.revision)
    , contentCache(std::make_shared<TileContentCache>(streamCacheBytes, streamCacheEntries))
{
    const bool georeferenced = sceneReference && sceneReference->terrainHeight.datum != HeightDatum::Unknown
        && std::isfinite(sceneReference->renderScale) && sceneReference->renderScale > 0.0;
    if (!georeferenced)
        throw std::runtime_error("Open a georeferenced scene first");

    const bool http = NetworkTiles::isHttp(key);
    ViewportStreamControllers& state = owner->streams;
    state.tilesActive = true;
    state.tilesLoading = true;
    state.tileStatus.clear();
    state.tileSource = key;
    state.tilesOffline = offline && http;
    state.tileBatchCount = 0;
    // A new stream has no tiles yet: an earlier stream's count would say it has.
    state.tileCount = 0;
    state.tileSelectionLimited = false;
    state.deferredTileCount = 0;

    if (http) {
        validateHttpSource(QUrl(key));
        fetcher = std::make_shared<NetworkTiles>(streamFetchTimeoutMs, offline, QString(), QByteArray(), QString());
    } else {
        trackedSources.push_back(sourceStamp(key));
    }

    sourceCheckClock.start();
    startIndexJob();
    timer = new QTimer(this);
    timer->setInterval(streamTickMs);
    QObject::connect(timer, &QTimer::timeout, this, [this] { tick(); });
    timer->start();
}

TileController::~TileController()
{
    if (job)
        job->cancelled.store(true);
    if (worker.joinable())
        worker.join();
    if (viewport) {
        viewport->streams.tilesActive = false;
        viewport->streams.tilesLoading = false;
    }
}

void TileController::end()
{
    if (job)
        job->cancelled.store(true);
    // No further ticks while the deletion waits for the event loop.
    timer->stop();
    deleteLater();
}

void TileController::setTileStatus(const QString& text)
{
    viewport->streams.tileStatus = text;
    viewport->streams.tilesLoading = false;
}

void TileController::startIndexJob()
{
    hierarchyReady = false;
    batchInstalled = false;
    selectionValid = false;
    requestedSelection.clear();
    job = std::make_shared<Job>();
    viewport->streams.tilesLoading = true;
    viewport->streams.tileStatus.clear();
    if (worker.joinable())
        worker.join();
    worker = std::thread(runTileIndexJob, job, source, sceneReference, fetcher, sceneReach(*viewport));
}

void TileController::startBatchJob()
{
    requestViewProjection = viewport->viewProjection();
    requestedSelection = currentSelection;
    job = std::make_shared<Job>();
    viewport->streams.tilesLoading = true;
    viewport->streams.tileStatus.clear();
    trackSources();
    if (worker.joinable())
        worker.join();
    TileBatchJobInput input;
    input.job = job;
    input.tileset = tileset;
    input.lodIndex = lodIndex;
    input.camera = camera;
    input.reference = sceneReference;
    input.cache = contentCache;
    input.fetcher = fetcher;
    input.budget = geometryBudget;
    worker = std::thread([input = std::move(input)] { runTileBatchJob(input); });
}

void TileController::tick()
{
    try {
        step();
    } catch (const std::exception& error) {
        if (viewport)
            setTileStatus(QString::fromUtf8(error.what()));
        end();
    }
}

void TileController::step()
{
    if (!viewport)
        return;
    VulkanViewport& view = *viewport;
    if (view.scene.mesh.reference != sceneReference || view.models.placed.revision != sceneRevision) {
        end();
        return;
    }
    if (!(view.display.heightScale == 1.0f)) {
        setTileStatus(QStringLiteral("Automatic tiles currently require height scale 1.00"));
        end();
        return;
    }

    if (sourceCheckClock.elapsed() >= streamSourceCheckMs) {
        sourceCheckClock.restart();
        bool changed = false;
        for (SourceStamp& stamp : trackedSources) {
            SourceStamp fresh = sourceStamp(stamp.absolutePath);
            if (!(fresh == stamp)) {
                stamp = std::move(fresh);
                changed = true;
            }
        }
        if (changed) {
            sourceChanged = true;
            if (job)
                job->cancelled.store(true);
        }
    }
    if (sourceChanged) {
        if (!job || job->finished.load()) {
            job.reset();
            contentCache->invalidateChanged();
            sourceChanged = false;
            startIndexJob();
        }
        return;
    }

    const QMatrix4x4 viewProjection = view.viewProjection();
    const int swapHeight = view.swapChainImageSize().height();
    if (job) {
        if (hierarchyReady && (viewProjection != selectionViewProjection || swapHeight != selectionHeight))
            job->cancelled.store(true);
        if (!job->finished.load())
            return;
        if (job->cancelled.load()) {
            job.reset();
            selectionValid = false;
            view.streams.tilesLoading = false;
            return;
        }
        view.streams.tilesLoading = false;
        if (!job->error.isEmpty()) {
            setTileStatus(job->error);
            job.reset();
            batchInstalled = true;
            installedSelection = requestedSelection;
            if (hierarchyReady)
                trackSources();
            return;
        }
        if (!hierarchyReady) {
            tileset = std::move(job->tileset);
            lodIndex = std::move(job->lodIndex);
            hierarchyReady = true;
        } else {
            const bool unchanged = std::all_of(job->sources.begin(), job->sources.end(),
                                               [](const SourceStamp& stamp) { return sourceUnchanged(stamp); });
            if (!unchanged) {
                job.reset();
                sourceChanged = true;
                return;
            }
            batchSources = job->sources;
            const bool drawable = job->model && !job->model->vertices.empty();
            view.setPlacedModel(drawable ? job->model : nullptr, true);
            sceneRevision = view.models.placed.revision;
            view.streams.tileCount = std::int32_t(job->coverage.loadedTiles);
            view.streams.deferredTileCount = std::int32_t(job->coverage.remainingTiles);
            view.streams.tileSelectionLimited = job->selectionLimited;
            ++view.streams.tileBatchCount;
            installedSelection = requestedSelection;
            batchInstalled = true;
            selectionValid = false;
        }
        job.reset();
        trackSources();
    }

    if (!hierarchyReady)
        return;
    if (!view.models.placed.message.isEmpty()) {
        setTileStatus(view.models.placed.message);
        return;
    }
    if (view.models.placed.uploadPending)
        return;

    if (!(selectionValid && viewProjection == selectionViewProjection && swapHeight == selectionHeight)) {
        camera = selectionCamera();
        currentSelection = selectTileLod(lodIndex, camera, selectionCancel, streamSelectionLimit).tiles;
        selectionViewProjection = viewProjection;
        selectionHeight = swapHeight;
        selectionValid = true;
    }
    if (!batchInstalled && currentSelection.empty()) {
        const QString outside = tilesetOutsideView(lodIndex, camera, *sceneReference);
        if (!outside.isEmpty()) {
            // Said, and the empty selection counts as handled: the next view
            // that takes a tile streams it and clears the words. What an
            // earlier stream showed goes, as an empty batch would take it.
            if (view.models.placed.model) {
                view.setPlacedModel(nullptr, true);
                sceneRevision = view.models.placed.revision;
            }
            setTileStatus(outside);
            requestedSelection.clear();
            installedSelection.clear();
            batchInstalled = true;
            return;
        }
    }
    if (batchInstalled && currentSelection == installedSelection
        && !(view.streams.tileSelectionLimited && viewProjection != requestViewProjection))
        return;
    startBatchJob();
}

TileLodCamera TileController::selectionCamera() const
{
    const VulkanViewport& view = *viewport;
    const QVector3D eye = view.cameraEye();
    const CameraState& orbit = view.camera.state;
    const QVector3D target(orbit.x, orbit.y, orbit.z);
    TileLodCamera c;
    c.eye = streamVec(eye);
    c.requestPosition = sceneReference->enuToEcef(sceneReference->fromRender(c.eye, 1.0));
    c.forward = streamVec((target - eye).normalized());
    c.up = streamVec(view.camera.up);
    c.verticalFovDegrees = streamVerticalFov;
    c.aspect = double(std::max(view.width(), 1)) / double(std::max(view.height(), 1));
    c.nearDistance = std::max(double(orbit.distance) * 0.001, 0.00001);
    c.farDistance = streamFarDistance;
    c.viewportHeight = std::max(view.swapChainImageSize().height(), 1);
    c.maximumScreenSpaceError = 16.0;
    return c;
}

void TileController::trackSources()
{
    contentCache->invalidateChanged();
    // Keyed by absolute path; a later stamp of the same path replaces the earlier.
    std::map<QString, SourceStamp> stamps;
    const auto put = [&stamps](const SourceStamp& stamp) { stamps[stamp.absolutePath] = stamp; };
    for (const SourceStamp& stamp : trackedSources)
        put(sourceStamp(stamp.absolutePath));
    for (const SourceStamp& stamp : batchSources)
        put(sourceStamp(stamp.absolutePath));
    if (!fetcher)
        put(sourceStamp(source));
    for (const SourceStamp& stamp : tileset.stamps)
        put(stamp);
    for (const SourceStamp& stamp : contentCache->stamps())
        put(stamp);
    for (const std::uint64_t t : requestedSelection) {
        if (t >= tileset.tiles.size())
            continue;
        for (const TilesetContent& content : tileset.tiles[t].contents) {
            if (content.url.isLocalFile() && content.url.host().isEmpty())
                put(sourceStamp(content.url.toLocalFile()));
        }
    }
    if (stamps.size() > streamTrackedLimit)
        throw std::runtime_error("Source tracking exceeds 4096 files");
    trackedSources.clear();
    trackedSources.reserve(stamps.size());
    for (auto& entry : stamps)
        trackedSources.push_back(std::move(entry.second));

    ViewportStreamControllers& state = viewport->streams;
    state.tileCacheBytes = contentCache->bytesHeld;
    state.tileCacheHits = contentCache->hits;
    state.tileCacheMisses = contentCache->misses;
    state.tileCacheEvictions = contentCache->evictions;
    state.tileCacheInvalidations = contentCache->invalidations;
}

} // namespace

void startTileStream(VulkanViewport* viewport, const QString& source, bool offline, std::uint64_t geometryBudget)
{
    if (!viewport)
        throw std::invalid_argument("Missing viewport");
    try {
        if (geometryBudget < streamMinBudget || geometryBudget > streamMaxBudget)
            throw std::invalid_argument("Tile batch geometry budget must be between 64 and 128 MiB");
        const QString key = NetworkTiles::isHttp(source) ? source : QFileInfo(source).absoluteFilePath();
        if (key != viewport->streams.tileSource)
            viewport->setTileFeatureStyle(TileFeatureStyle{});
        if (viewport->streams.tiles)
            delete viewport->streams.tiles.data();
        viewport->streams.tiles = new TileController(viewport, key, offline, geometryBudget);
    } catch (...) {
        viewport->streams.tilesActive = false;
        throw;
    }
}

void startTileStream(VulkanViewport* viewport, const QString& source, bool offline)
{
    startTileStream(viewport, source, offline, streamMinBudget);
}

} // namespace Vantrel3D
