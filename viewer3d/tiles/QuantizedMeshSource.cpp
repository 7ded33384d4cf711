#include "viewer3d/tiles/QuantizedMeshSource.h"

#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/QuantizedMeshDecoding.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qint64 kManifestLimit = 2 * 1024 * 1024;
constexpr qint64 kTileLimit = 16 * 1024 * 1024;
constexpr int kChainLimit = 8;
constexpr int kRangeLimit = 10000;
constexpr std::size_t kOwnerLimit = 4096;
constexpr std::uint64_t kOwnerRangeLimit = 100000;

using Range = QuantizedMeshSource::AvailabilityRange;
using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load(std::memory_order_relaxed))
        fail("Quantized-mesh decode cancelled");
}

bool contains(const std::vector<Range>& ranges, std::int32_t x, std::int32_t y)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
        return x >= r.startX && x <= r.endX && y >= r.startY && y <= r.endY;
    });
}

QString manifestKey(const QUrl& url)
{
    return url.adjusted(QUrl::NormalizePathSegments).toString();
}

std::int32_t readDynamicValue(const QJsonObject& range, const char* key, std::int64_t maximum)
{
    const QJsonValue value = range.value(QLatin1String(key));
    if (!value.isDouble())
        fail("Invalid dynamic terrain range");
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0.0 || std::floor(number) != number || number > double(maximum))
        fail("Invalid dynamic terrain range");
    return static_cast<std::int32_t>(number);
}

// Loads the layer at `url` and, recursively, its parents.
QuantizedMeshSource openLayer(const QUrl& url, int depth, NetworkTiles& manifests, QSet<QString>& visited,
                              const std::atomic<bool>& cancel)
{
    checkCancel(cancel);
    if (depth >= kChainLimit)
        fail("Terrain parent chain exceeds 8 layers");
    const QString key = manifestKey(url);
    if (visited.contains(key))
        fail("Terrain parent cycle");
    visited.insert(key);
    const CachedTileResponse response = manifests.response(url, cancel, kManifestLimit);
    checkCancel(cancel);
    const QString finalKey = manifestKey(response.finalUrl);
    if (finalKey != key && visited.contains(finalKey))
        fail("Redirected terrain parent cycle");
    visited.insert(finalKey);

    QuantizedMeshSource source = QuantizedMeshSource::parse(response.payload, url, response.finalUrl);
    if (!source.parentUrl.isEmpty()) {
        auto parent =
            std::make_shared<const QuantizedMeshSource>(openLayer(source.parentUrl, depth + 1, manifests, visited, cancel));
        if (!parent->attribution.isEmpty())
            source.attribution += QLatin1Char('\n') + parent->attribution;
        source.parent = std::move(parent);
    }
    return source;
}

} // namespace

QuantizedMeshSource QuantizedMeshSource::open(QUrl url, bool offline, QString cacheRoot,
                                              const std::atomic<bool>& cancel, int timeoutMs)
{
    NetworkTiles manifests(timeoutMs, offline, cacheRoot, QByteArrayLiteral("application/json"), QString());
    QSet<QString> visited;
    return openLayer(url, 0, manifests, visited, cancel);
}

QUrl QuantizedMeshSource::tileUrl(QuantizedMeshGeodeticTile tile) const
{
    if (ownAvailability(tile) == std::optional<bool>(false))
        fail("Terrain tile is unavailable");
    QString text = tileTemplate;
    text.replace(QLatin1String("{z}"), QString::number(tile.z));
    text.replace(QLatin1String("{x}"), QString::number(tile.x));
    text.replace(QLatin1String("{y}"), QString::number(tile.y));
    text.replace(QLatin1String("{version}"), QString::fromLatin1(QUrl::toPercentEncoding(version)));
    const QUrl result = finalUrl.resolved(QUrl(text, QUrl::TolerantMode));
    NetworkTiles::validate(result);
    return result;
}

std::optional<bool> QuantizedMeshSource::ownAvailability(QuantizedMeshGeodeticTile tile) const
{
    (void)tile.bounds(); // an invalid key fails here
    if (tile.z < minzoom || tile.z > maxzoom)
        return false;
    if (metadataAvailability > 0) {
        if (tile.z == 0)
            return true;
        const QuantizedMeshGeodeticTile owner = availabilityAncestor(tile);
        const std::optional<bool> ownerAvailable = ownAvailability(owner);
        if (!ownerAvailable || !*ownerAvailable)
            return ownerAvailable;
        const std::lock_guard<std::mutex> lock(dynamic->mutex);
        const auto found = dynamic->owners.find(Key{owner.z, owner.x, owner.y});
        if (found == dynamic->owners.end())
            return std::nullopt;
        const std::size_t level = static_cast<std::size_t>(tile.z - owner.z - 1);
        return level < found->second.size() && contains(found->second[level], tile.x, tile.y);
    }
    if (staticAvailability) {
        const auto level = static_cast<std::size_t>(tile.z);
        return level < available.size() && contains(available[level], tile.x, tile.y);
    }
    return std::nullopt;
}

std::optional<bool> QuantizedMeshSource::availability(QuantizedMeshGeodeticTile tile) const
{
    const std::optional<bool> own = ownAvailability(tile);
    if (own == std::optional<bool>(true))
        return true;
    if (!parent)
        return own;
    const std::optional<bool> inherited = parent->availability(tile);
    if (inherited == std::optional<bool>(true))
        return true;
    if (own && inherited)
        return false;
    return std::nullopt;
}

QuantizedMeshGeodeticTile QuantizedMeshSource::availabilityAncestor(QuantizedMeshGeodeticTile tile) const
{
    // Only meaningful for dynamic availability below level 0; anything else is its own owner.
    const std::int32_t n = metadataAvailability;
    if (n < 1 || tile.z < 1)
        return tile;
    const std::int32_t level = (tile.z - 1) - ((tile.z - 1) % n);
    const int shift = std::min(tile.z - level, 31);
    return QuantizedMeshGeodeticTile{level, tile.x >> shift, tile.y >> shift};
}

void QuantizedMeshSource::applyMetadata(QuantizedMeshGeodeticTile tile, const QJsonObject& metadata,
                                        const std::atomic<bool>& cancel) const
{
    const std::int32_t n = metadataAvailability;
    if (n == 0 || tile.z % n != 0 || tile.z >= maxzoom)
        return;
    // A key outside the scheme would make the subtree arithmetic below meaningless.
    (void)tile.bounds();
    const QJsonValue availableValue = metadata.value(QLatin1String("available"));
    if (!availableValue.isArray())
        fail("Terrain availability metadata is missing");
    const QJsonArray levels = availableValue.toArray();
    if (levels.size() > std::min(maxzoom - tile.z, n))
        fail("Terrain metadata exceeds availability interval");

    std::vector<std::vector<Range>> lists(static_cast<std::size_t>(levels.size()));
    std::uint64_t added = 0;
    int count = 0;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        checkCancel(cancel);
        if (!levels.at(i).isArray())
            fail("Invalid terrain availability level");
        const std::int64_t level = tile.z + i + 1;
        const std::int64_t columns = (std::int64_t(1) << (level + 1)) - 1;
        const std::int64_t rows = (std::int64_t(1) << level) - 1;
        const std::int64_t span = std::int64_t(1) << (i + 1);
        const QJsonArray ranges = levels.at(i).toArray();
        for (const QJsonValue& entry : ranges) {
            if (++count > kRangeLimit || !entry.isObject())
                fail("Terrain metadata range limit");
            const QJsonObject object = entry.toObject();
            Range r;
            r.startX = readDynamicValue(object, "startX", columns);
            r.startY = readDynamicValue(object, "startY", rows);
            r.endX = readDynamicValue(object, "endX", columns);
            r.endY = readDynamicValue(object, "endY", rows);
            if (r.endX < r.startX || r.endY < r.startY)
                fail("Inverted dynamic terrain range");
            if (r.startX < tile.x * span || r.endX >= (tile.x + 1) * span || r.startY < tile.y * span ||
                r.endY >= (tile.y + 1) * span)
                fail("Terrain metadata range outside owner subtree");
            lists[static_cast<std::size_t>(i)].push_back(r);
            ++added;
        }
    }
    checkCancel(cancel);

    const std::lock_guard<std::mutex> lock(dynamic->mutex);
    const Key key{tile.z, tile.x, tile.y};
    if (dynamic->owners.count(key) != 0)
        return; // the first insertion wins
    if (dynamic->owners.size() >= kOwnerLimit || dynamic->rangeCount + added > kOwnerRangeLimit)
        fail("Terrain availability cache budget exceeded");
    dynamic->owners.emplace(key, std::move(lists));
    dynamic->rangeCount += added;
}

void QuantizedMeshSource::resolveAvailability(QuantizedMeshGeodeticTile tile, bool offline, const QString& cacheRoot,
                                              const std::atomic<bool>& cancel, int timeoutMs) const
{
    checkCancel(cancel);
    if (metadataAvailability <= 0 || ownAvailability(tile).has_value())
        return;
    const QuantizedMeshGeodeticTile owner = availabilityAncestor(tile);
    resolveAvailability(owner, offline, cacheRoot, cancel, timeoutMs);
    if (ownAvailability(owner) == std::optional<bool>(true))
        (void)loadOwn(owner, offline, cacheRoot, cancel, timeoutMs); // records the owner's metadata
}

void QuantizedMeshSource::discover(QuantizedMeshGeodeticTile tile, bool offline, const QString& cacheRoot,
                                   const std::atomic<bool>& cancel, int timeoutMs) const
{
    resolveAvailability(tile, offline, cacheRoot, cancel, timeoutMs);
    const std::int32_t n = metadataAvailability;
    if (n > 0 && tile.z % n == 0 && tile.z < maxzoom && ownAvailability(tile) == std::optional<bool>(true)) {
        bool known = false;
        {
            const std::lock_guard<std::mutex> lock(dynamic->mutex);
            known = dynamic->owners.count(Key{tile.z, tile.x, tile.y}) != 0;
        }
        if (!known)
            (void)loadOwn(tile, offline, cacheRoot, cancel, timeoutMs);
    }
    if (parent)
        parent->discover(tile, offline, cacheRoot, cancel, timeoutMs);
}

QuantizedMesh QuantizedMeshSource::loadOwn(QuantizedMeshGeodeticTile tile, bool offline, const QString& cacheRoot,
                                           const std::atomic<bool>& cancel, int timeoutMs) const
{
    checkCancel(cancel);
    const QUrl url = tileUrl(tile);
    const QByteArray accept = metadataAvailability > 0
                                  ? QByteArrayLiteral("application/vnd.quantized-mesh;extensions=metadata")
                                  : QByteArrayLiteral("application/vnd.quantized-mesh,application/octet-stream;q=0.9");
    QByteArray bytes;
    {
        NetworkTiles fetcher(timeoutMs, offline, cacheRoot, accept, version);
        bytes = fetcher.resource(url, cancel, kTileLimit);
    }
    QuantizedMesh mesh = decodeQuantizedMesh(quantizedMeshPayload(bytes, cancel), cancel);
    applyMetadata(tile, mesh.metadata, cancel);
    return mesh;
}

QuantizedMesh QuantizedMeshSource::load(QuantizedMeshGeodeticTile tile, bool offline, QString cacheRoot,
                                        const std::atomic<bool>& cancel, int timeoutMs) const
{
    resolveAvailability(tile, offline, cacheRoot, cancel, timeoutMs);
    if (ownAvailability(tile) == std::optional<bool>(false)) {
        if (!parent)
            fail("Terrain tile is unavailable");
        return parent->load(tile, offline, cacheRoot, cancel, timeoutMs);
    }
    QuantizedMesh mesh = loadOwn(tile, offline, cacheRoot, cancel, timeoutMs);
    if (parent)
        parent->discover(tile, offline, cacheRoot, cancel, timeoutMs);
    return mesh;
}

int QuantizedMeshSource::maximumLevel() const
{
    return parent ? std::max(maxzoom, parent->maximumLevel()) : maxzoom;
}

} // namespace Vantrel3D
