#include "viewer3d/tiles/LocalTilesetResolver.h"

#include "viewer3d/tiles/TileFileRead.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"
#include "viewer3d/tiles/TilesetReader.h"
#include "core/foundation/serialization/PlainFileSource.h"
#include "core/foundation/serialization/JsonText.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace Vantrel3D {

using namespace TilesetJson;

namespace {

constexpr int maxNesting = 16;
constexpr int maxManifests = 256;
constexpr qint64 maxAggregateBytes = 67108864;
constexpr std::size_t maxTiles = 10000;
constexpr std::size_t maxContents = 10000;
constexpr qint64 maxContentJsonBytes = 16777216;

void setStatus(TilesetContent& content, const QString& status, const QString& detail)
{
    content.status = status;
    content.detail = detail;
}

struct Resolver {
    const std::atomic<bool>& cancel;
    Tileset result;
    QStringList stack;
    int manifests = 0;
    qint64 aggregateBytes = 0;
    std::size_t contentCount = 0;

    void checkCancel() const { require(!cancel.load(), QStringLiteral("Tileset loading cancelled")); }

    // Returns the object of a JSON content, or nothing for other contents
    // (which then carry their final status).
    std::optional<QJsonObject> classify(TilesetContent& content)
    {
        const QUrl& url = content.url;
        const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!url.isLocalFile() || !url.host().isEmpty() || local.startsWith(QStringLiteral("//"))
            || local.startsWith(QStringLiteral("\\\\"))) {
            setStatus(content, QStringLiteral("Remote"), QStringLiteral("Not fetched; local files only"));
            return std::nullopt;
        }
        if (url.hasQuery() || url.hasFragment()) {
            setStatus(content, QStringLiteral("Unsupported"), QStringLiteral("Local URI query/fragment is not supported"));
            return std::nullopt;
        }
        QByteArray head;
        {
            QFile file;
            if (!Vantrel::Core::Serialization::PlainFileSource::open(file, local)) {
                setStatus(content, QStringLiteral("Missing"), QStringLiteral("Cannot open local content"));
                return std::nullopt;
            }
            head = file.read(4096);
        }
        if (head.startsWith("glTF")) {
            setStatus(content, QStringLiteral("GLB"), QStringLiteral("Ready to inspect model"));
            return std::nullopt;
        }
        if (head.startsWith("b3dm")) {
            setStatus(content, QStringLiteral("b3dm"), QStringLiteral("Local Verezodo GLB 1 profile; validated on load"));
            return std::nullopt;
        }
        for (const char* legacy : {"i3dm", "pnts", "cmpt"}) {
            if (head.startsWith(legacy)) {
                setStatus(content, QString::fromLatin1(legacy), QStringLiteral("Legacy content decoder not supported yet"));
                return std::nullopt;
            }
        }
        const QString suffix = QFileInfo(local).suffix().toLower();
        if (!head.trimmed().startsWith('{') && suffix != QStringLiteral("json") && suffix != QStringLiteral("gltf")) {
            setStatus(content, QStringLiteral("Unsupported"), QStringLiteral("Unrecognized content signature"));
            return std::nullopt;
        }
        return readContentJson(local);
    }

    QJsonObject readContentJson(const QString& local)
    {
        QFile file;
        require(Vantrel::Core::Serialization::PlainFileSource::open(file, local), QStringLiteral("Cannot open content JSON"));
        const qint64 size = file.size();
        require(size >= 1 && size <= maxContentJsonBytes, QStringLiteral("Content JSON exceeds 16 MiB"));
        const QByteArray bytes = readFileChunks(file, cancel, maxContentJsonBytes, QStringLiteral("Content JSON read failed"),
                                                QStringLiteral("Content JSON exceeds 16 MiB"));
        aggregateBytes += bytes.size();
        require(aggregateBytes <= maxAggregateBytes, QStringLiteral("Content inspection JSON exceeds aggregate 64 MiB"));
        const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes);
        require(document.isObject(), QStringLiteral("Invalid content JSON: ") + local);
        return document.object();
    }

    // Recursion is bounded by the nesting limit.
    std::size_t resolveManifest(const QString& p, std::int32_t referring, const TileMatrix& referringWorld, int depth)
    {
        checkCancel();
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        require(!canonical.isEmpty() && info.isFile(), QStringLiteral("Missing local tileset: ") + p);
        // Deliberately case-insensitive, so one file reached under two spellings
        // on a case-insensitive volume is still seen as a cycle.
        require(!stack.contains(canonical, Qt::CaseInsensitive), QStringLiteral("External tileset cycle: ") + canonical);
        ++manifests;
        require(depth <= maxNesting && manifests <= maxManifests,
                QStringLiteral("External tilesets exceed depth 16 or 256 manifests"));
        aggregateBytes += info.size();
        require(aggregateBytes <= maxAggregateBytes, QStringLiteral("External tileset JSON exceeds aggregate 64 MiB"));

        stack.push_back(canonical);
        Tileset manifest = readTileset(canonical, cancel);
        require(result.tiles.size() + manifest.tiles.size() <= maxTiles,
                QStringLiteral("Resolved hierarchy exceeds 10000 tiles"));
        result.stamps.insert(result.stamps.end(), manifest.stamps.begin(), manifest.stamps.end());
        const std::size_t base = result.tiles.size();
        if (referring == -1) {
            result.path = manifest.path;
            result.version = manifest.version;
            result.geometricError = manifest.geometricError;
            result.json = manifest.json;
        }
        for (TilesetTile& tile : manifest.tiles) {
            contentCount += tile.contents.size();
            require(contentCount <= maxContents, QStringLiteral("Resolved hierarchy exceeds 10000 content references"));
            tile.parent = tile.parent == -1 ? referring : tile.parent + static_cast<std::int32_t>(base);
            for (std::uint64_t& child : tile.children)
                child += base;
            tile.world = composeTransform(referringWorld, tile.world);
            result.tiles.push_back(std::move(tile));
        }
        if (referring != -1)
            result.tiles[static_cast<std::size_t>(referring)].children.push_back(base);

        const std::size_t end = result.tiles.size();
        for (std::size_t t = base; t < end; ++t) {
            for (std::size_t c = 0; c < result.tiles[t].contents.size(); ++c) {
                checkCancel();
                const std::optional<QJsonObject> json = classify(result.tiles[t].contents[c]);
                if (!json)
                    continue;
                if (json->contains(QStringLiteral("root"))) {
                    const QString local = result.tiles[t].contents[c].url.toLocalFile();
                    const TileMatrix world = result.tiles[t].world;
                    const std::size_t root = resolveManifest(local, static_cast<std::int32_t>(t), world, depth + 1);
                    TilesetContent& content = result.tiles[t].contents[c];
                    content.externalRoot = static_cast<std::int32_t>(root);
                    setStatus(content, QStringLiteral("Tileset"), QStringLiteral("External hierarchy loaded"));
                } else if (json->contains(QStringLiteral("asset"))) {
                    setStatus(result.tiles[t].contents[c], QStringLiteral("glTF"), QStringLiteral("Ready to inspect model"));
                } else {
                    setStatus(result.tiles[t].contents[c], QStringLiteral("Unsupported"),
                              QStringLiteral("JSON is neither a tileset nor glTF"));
                }
            }
        }
        stack.pop_back();
        return base;
    }
};

} // namespace

Tileset resolveLocalTileset(const QString& path, const std::atomic<bool>& cancel)
{
    Resolver resolver{cancel, {}, {}, 0, 0, 0};
    resolver.resolveManifest(path, -1, tileIdentityMatrix(), 0);
    resolver.checkCancel();
    return std::move(resolver.result);
}

} // namespace Vantrel3D
