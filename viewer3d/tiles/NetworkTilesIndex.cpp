// Remote tileset expansion: one tile list from a manifest and every external
// manifest it names, fetched through the common step.
#include "viewer3d/tiles/NetworkTiles.h"

#include "viewer3d/tiles/TilesetJsonChecks.h"
#include "viewer3d/tiles/TilesetReader.h"

#include <QFileInfo>

#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr int maxDepth = 16;
constexpr int maxManifests = 64;
constexpr qint64 manifestLimit = 16777216;
constexpr qint64 manifestTotalLimit = 67108864;
constexpr std::size_t maxTiles = 10000;
constexpr std::size_t maxContents = 10000;

QString encodedText(const QUrl& url)
{
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

QString classify(const QUrl& url)
{
    const QString suffix = QFileInfo(url.path(QUrl::FullyDecoded)).suffix().toLower();
    if (suffix == QLatin1String("glb"))
        return QStringLiteral("GLB");
    if (suffix == QLatin1String("gltf"))
        return QStringLiteral("glTF");
    if (suffix == QLatin1String("json"))
        return QStringLiteral("Tileset");
    return QStringLiteral("Unsupported");
}

TileMatrix composeNetworkTransform(const TileMatrix& parentWorld, const TileMatrix& world)
{
    // The only failure of the composition is a non-finite element.
    try {
        return TilesetJson::composeTransform(parentWorld, world);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("Network tile transform overflow");
    }
}

} // namespace

struct NetworkTiles::IndexRun {
    Tileset result;
    QString requested;
    int manifests = 0;
    qint64 manifestBytes = 0;
    std::size_t contents = 0;
    QStringList chain;
};

Tileset NetworkTiles::index(const QUrl& url, const std::atomic<bool>& cancel)
{
    IndexRun run;
    run.requested = encodedText(url);
    expand(run, url, -1, tileIdentityMatrix(), 0, cancel);
    return std::move(run.result);
}

std::size_t NetworkTiles::expand(IndexRun& run, const QUrl& manifestUrl, std::int32_t parentTile,
                                 const TileMatrix& parentWorld, int depth, const std::atomic<bool>& cancel)
{
    if (depth > maxDepth || ++run.manifests > maxManifests)
        throw std::runtime_error("Remote hierarchy exceeds 16 levels or 64 manifests");
    const File file = fetch(manifestUrl, cancel, manifestLimit);
    const QString manifestText = encodedText(file.finalUrl);
    if (run.chain.contains(manifestText))
        throw std::runtime_error("Remote tileset cycle");
    run.chain.append(manifestText);
    run.manifestBytes += QFileInfo(file.path).size();
    if (run.manifestBytes > manifestTotalLimit)
        throw std::runtime_error("Remote manifests exceed 64 MiB");

    Tileset sub = readTileset(file.path, cancel);
    std::vector<TilesetTile>& tiles = run.result.tiles;
    const std::size_t base = tiles.size();
    if (base + sub.tiles.size() > maxTiles)
        throw std::runtime_error("Remote hierarchy exceeds 10000 tiles");
    if (parentTile < 0) {
        run.result.path = run.requested;
        run.result.version = sub.version;
        run.result.geometricError = sub.geometricError;
        run.result.json = sub.json;
    }
    for (TilesetTile& tile : sub.tiles) {
        run.contents += tile.contents.size();
        if (run.contents > maxContents)
            throw std::runtime_error("Remote hierarchy exceeds 10000 contents");
        tile.manifest = manifestText;
        tile.parent = tile.parent < 0 ? parentTile : static_cast<std::int32_t>(tile.parent + base);
        for (std::uint64_t& child : tile.children)
            child += base;
        tile.world = composeNetworkTransform(parentWorld, tile.world);
        for (TilesetContent& content : tile.contents) {
            content.url = file.finalUrl.resolved(QUrl(content.uri, QUrl::TolerantMode));
            validate(content.url);
            content.status = classify(content.url);
            content.detail = QStringLiteral("HTTP(S), loaded on selection");
        }
        tiles.push_back(std::move(tile));
    }
    if (parentTile >= 0)
        tiles[static_cast<std::size_t>(parentTile)].children.push_back(base);

    const std::size_t end = tiles.size();
    for (std::size_t i = base; i < end; ++i) {
        for (std::size_t c = 0; c < tiles[i].contents.size(); ++c) {
            if (tiles[i].contents[c].status != QLatin1String("Tileset"))
                continue;
            // Copies: the recursion appends to `tiles`, which may move its storage.
            const QUrl url = tiles[i].contents[c].url;
            const TileMatrix world = tiles[i].world;
            const std::size_t root = expand(run, url, static_cast<std::int32_t>(i), world, depth + 1, cancel);
            tiles[i].contents[c].externalRoot = static_cast<std::int32_t>(root);
        }
    }
    run.chain.removeLast();
    return base;
}

} // namespace Vantrel3D
