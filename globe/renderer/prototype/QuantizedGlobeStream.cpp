#include "globe/renderer/prototype/QuantizedGlobeStream.h"

#include "globe/tiles/QuantizedGlobeMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::size_t kMaximumSelection = 32;
constexpr std::uint64_t kMaximumVertexBudget = 300000;
constexpr int kImageSide = 256;
constexpr double kPi = 3.14159265358979323846;

bool availableOrUnknown(const QuantizedMeshSource& source, QuantizedMeshGeodeticTile tile)
{
    const std::optional<bool> available = source.availability(tile);
    return !available || *available;
}

bool knownAvailable(const QuantizedMeshSource& source, QuantizedMeshGeodeticTile tile)
{
    return source.availability(tile) == std::optional<bool>(true);
}

std::int32_t clampedCell(double position, std::int64_t count)
{
    // The integer part of a finite position, kept inside 0 .. count - 1.
    const double cell = std::trunc(position);
    if (!(cell > 0.0))
        return 0;
    if (cell >= static_cast<double>(count - 1))
        return static_cast<std::int32_t>(count - 1);
    return static_cast<std::int32_t>(cell);
}

bool sameKey(const QuantizedMeshGeodeticTile& a, const QuantizedMeshGeodeticTile& b)
{
    return a.z == b.z && a.x == b.x && a.y == b.y;
}

void finish(const std::shared_ptr<QuantizedGlobeStream::Job>& job, QString error)
{
    job->error = std::move(error);
    job->done.store(true);
    QuantizedGlobeStream::activeWorkers.fetch_sub(1);
}

void buildTerrain(std::shared_ptr<QuantizedGlobeStream::Job> job, QuantizedGlobeStream::Loader loader,
                  HeightReference reference, std::uint64_t vertexBudget, QuantizedGlobeStream::Imagery imagery,
                  double skirtDepth)
{
    try {
        job->mesh = std::make_shared<GlobeVectorMesh>();
        GlobeVectorMesh& mesh = *job->mesh;
        for (const QuantizedMeshGeodeticTile& tile : job->tiles) {
            if (job->cancelled.load())
                throw std::runtime_error("Quantized-mesh decode cancelled");
            const QuantizedMesh tileMesh = loader(tile, job->cancelled);
            const std::size_t first = mesh.vertices.size();
            appendQuantizedGlobe(mesh, tileMesh, tile, reference, job->cancelled, vertexBudget, skirtDepth);
            if (!imagery)
                continue;
            const QImage image = imagery(tile, job->cancelled);
            if (image.width() != kImageSide || image.height() != kImageSide)
                throw std::runtime_error("Terrain imagery must be a geodetic 256px tile");
            const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
            GlobeImageryPage page;
            page.firstVertex = static_cast<std::uint32_t>(first);
            page.vertexCount = static_cast<std::uint32_t>(mesh.vertices.size() - first);
            page.pixels.resize(std::size_t(kImageSide) * kImageSide * 4);
            for (int row = 0; row < kImageSide; ++row)
                std::memcpy(page.pixels.data() + std::size_t(row) * kImageSide * 4, rgba.constScanLine(row),
                            kImageSide * 4);
            mesh.imageryPages.push_back(std::move(page));
        }
        finish(job, QString());
    } catch (const std::exception& error) {
        finish(job, QString::fromUtf8(error.what()));
    } catch (...) {
        finish(job, QStringLiteral("Terrain worker failed"));
    }
}

} // namespace

std::vector<QuantizedMeshGeodeticTile> quantizedGlobeSelection(const QuantizedMeshSource& source,
                                                               const SurfaceCamera& camera)
{
    if (source.minzoom != 0)
        throw std::runtime_error("Globe terrain requires root level zero");
    const double x = camera.target[0];
    const double y = camera.target[1];
    const double z = camera.target[2];
    const double directionLength = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(directionLength) || !(directionLength > 0.0))
        throw std::runtime_error("Invalid GlobeHttp display coordinate.");
    const double longitude = std::atan2(y, x) * 180.0 / kPi;
    const double latitude = std::atan2(z, std::hypot(x, y)) * 180.0 / kPi;
    if (!std::isfinite(camera.distance) || !(camera.distance > 0.0))
        throw std::runtime_error("Invalid terrain camera distance");

    std::vector<QuantizedMeshGeodeticTile> selection;
    for (const QuantizedMeshGeodeticTile root : {QuantizedMeshGeodeticTile{0, 0, 0}, QuantizedMeshGeodeticTile{0, 1, 0}}) {
        if (availableOrUnknown(source, root))
            selection.push_back(root);
    }

    const int maximumLevel = std::max(0, source.maximumLevel());
    const double arcDegrees = 2.0 * camera.distance * 180.0 / kPi;
    int targetLevel = maximumLevel;
    for (int level = 0; level <= maximumLevel; ++level) {
        if (std::ldexp(180.0, -level) <= arcDegrees) {
            targetLevel = level;
            break;
        }
    }

    // Each step adds three tiles, so the 32-tile cap ends the walk long
    // before a level whose tile counts could overflow.
    for (int level = 0; level < targetLevel; ++level) {
        if (selection.size() + 3 > kMaximumSelection)
            break;
        const double scale = std::ldexp(1.0, level);
        const std::int64_t rows = std::int64_t(1) << level;
        const std::int32_t column = clampedCell((longitude + 180.0) / 180.0 * scale, rows * 2);
        const std::int32_t row = clampedCell((latitude + 90.0) / 180.0 * scale, rows);
        const QuantizedMeshGeodeticTile parent{level, column, row};
        const auto found = std::find_if(selection.begin(), selection.end(),
                                        [&](const QuantizedMeshGeodeticTile& tile) { return sameKey(tile, parent); });
        if (found == selection.end())
            break;
        const std::array<QuantizedMeshGeodeticTile, 4> children{
            QuantizedMeshGeodeticTile{level + 1, 2 * column, 2 * row},
            QuantizedMeshGeodeticTile{level + 1, 2 * column + 1, 2 * row},
            QuantizedMeshGeodeticTile{level + 1, 2 * column, 2 * row + 1},
            QuantizedMeshGeodeticTile{level + 1, 2 * column + 1, 2 * row + 1}};
        if (!std::all_of(children.begin(), children.end(),
                         [&](const QuantizedMeshGeodeticTile& child) { return knownAvailable(source, child); }))
            break;
        selection.erase(found);
        selection.insert(selection.end(), children.begin(), children.end());
    }
    return selection;
}

bool sameQuantizedKeys(const std::vector<QuantizedMeshGeodeticTile>& a,
                       const std::vector<QuantizedMeshGeodeticTile>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameKey);
}

std::atomic<std::uint32_t> QuantizedGlobeStream::activeWorkers{0};

QuantizedGlobeStream::QuantizedGlobeStream(QuantizedMeshSource source, HeightReference reference, Loader loader,
                                           std::uint64_t vertexBudget, Imagery imagery, double skirtDepth)
    : source(std::move(source))
    , heightReference(std::move(reference))
    , loader(std::move(loader))
    , imagery(std::move(imagery))
    , vertexBudget(vertexBudget)
    , skirtDepth(skirtDepth)
{
    if (vertexBudget < 1 || vertexBudget > kMaximumVertexBudget)
        throw std::runtime_error("Invalid globe terrain vertex budget");
}

QuantizedGlobeStream::~QuantizedGlobeStream()
{
    if (job)
        job->cancelled.store(true);
    if (worker.joinable())
        worker.join();
}

std::shared_ptr<const GlobeVectorMesh> QuantizedGlobeStream::update(const SurfaceCamera& camera)
{
    std::vector<QuantizedMeshGeodeticTile> keys = quantizedGlobeSelection(source, camera);
    if (!sameQuantizedKeys(keys, wantedTiles)) {
        wantedTiles = std::move(keys);
        started = false;
        if (job)
            job->cancelled.store(true);
    }

    if (job && job->done.load()) {
        if (worker.joinable())
            worker.join();
        if (!job->cancelled.load() && sameQuantizedKeys(job->tiles, wantedTiles) && job->error.isEmpty())
            mesh = job->mesh;
        job.reset();
    }

    if (!job && !started) {
        started = true;
        auto next = std::make_shared<Job>();
        next->tiles = wantedTiles;
        job = next;
        activeWorkers.fetch_add(1);
        try {
            worker = std::thread(buildTerrain, next, loader, heightReference, vertexBudget, imagery, skirtDepth);
        } catch (const std::system_error&) {
            activeWorkers.fetch_sub(1);
            next->error = QStringLiteral("Cannot start terrain worker");
            next->done.store(true);
        }
    }
    return mesh;
}

bool QuantizedGlobeStream::busy() const
{
    return job != nullptr;
}

std::shared_ptr<QuantizedGlobeStream> quantizedGlobeStream(const QuantizedMeshSource& source,
                                                           const HeightReference& reference, bool offline,
                                                           const QString& sourceText)
{
    constexpr int timeoutMs = 15000;
    QuantizedGlobeStream::Loader loader = [source, offline, sourceText](QuantizedMeshGeodeticTile tile,
                                                                        const std::atomic<bool>& cancelled) {
        return source.load(tile, offline, sourceText, cancelled, timeoutMs);
    };
    return std::make_shared<QuantizedGlobeStream>(source, reference, std::move(loader), kMaximumVertexBudget,
                                                  QuantizedGlobeStream::Imagery(), 2000.0);
}

void bindQuantizedGlobe(GlobeOptions& options, std::shared_ptr<QuantizedGlobeStream> stream)
{
    if (!stream)
        throw std::runtime_error("Missing terrain stream");
    options.networkEnabled = false;
    options.localElevation = nullptr;
    options.terrainMeshProvider = [stream](const SurfaceCamera& camera) { return stream->update(camera); };
    options.terrainMeshPending = [stream]() { return stream->busy(); };
}

} // namespace Vantrel3D
