#include "viewer3d/tiles/TilesetReader.h"

#include "viewer3d/tiles/TileFileRead.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"
#include "core/foundation/serialization/PlainFileSource.h"
#include "core/foundation/serialization/JsonText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <mutex>
#include <stdexcept>

namespace Vantrel3D {

using namespace TilesetJson;

namespace {

constexpr qint64 maxManifestBytes = 16777216;
constexpr std::size_t maxTiles = 10000;
constexpr int maxDepth = 64;
constexpr int maxContents = 10000;

std::mutex hookMutex;
std::function<void(const QString&)>& readHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

void checkCancel(const std::atomic<bool>& cancel)
{
    require(!cancel.load(), QStringLiteral("Tileset loading cancelled"));
}

QByteArray readManifestBytes(const QString& path, const std::atomic<bool>& cancel)
{
    QFile file;
    require(Vantrel::Core::Serialization::PlainFileSource::open(file, path), QStringLiteral("Cannot open tileset JSON"));
    const qint64 size = file.size();
    require(size >= 1 && size <= maxManifestBytes, QStringLiteral("Tileset must be 1 byte to 16 MiB"));
    return readFileChunks(file, cancel, maxManifestBytes, QStringLiteral("Tileset read failed"),
                          QStringLiteral("Tileset exceeds 16 MiB"));
}

struct ManifestReader {
    const std::atomic<bool>& cancel;
    Tileset& result;
    bool legacy = false;
    QUrl baseUrl;
    int contentCount = 0;

    TilesetContent readContent(const QJsonValue& value, const QString& p)
    {
        checkCancel(cancel);
        ++contentCount;
        require(contentCount <= maxContents, QStringLiteral("Tileset exceeds 10000 content references"));
        const QJsonObject content = readObject(value, p + QStringLiteral(".content"));
        if (legacy)
            requireLegacyFields(content, {QStringLiteral("url")});
        rejectExtensions(content, p + QStringLiteral(".content"));

        TilesetContent out;
        const bool hasUri = content.contains(QStringLiteral("uri"));
        const bool hasUrl = content.contains(QStringLiteral("url"));
        require(!(hasUri && hasUrl), p + QStringLiteral(": ambiguous content URI"));
        QJsonValue reference = QJsonValue(QJsonValue::Undefined);
        if (hasUri)
            reference = content.value(QStringLiteral("uri"));
        else if (result.version != QStringLiteral("1.1"))
            reference = content.value(QStringLiteral("url"));
        require(reference.isString() && !reference.toString().trimmed().isEmpty(),
                p + QStringLiteral(": missing content URI"));
        out.uri = reference.toString();
        const QUrl parsed(out.uri, QUrl::StrictMode);
        require(parsed.isValid(), p + QStringLiteral(": invalid content URI"));
        out.url = baseUrl.resolved(parsed);
        const QString scheme = out.url.scheme();
        require(out.url.isValid()
                    && (scheme == QStringLiteral("file") || scheme == QStringLiteral("http")
                        || scheme == QStringLiteral("https")),
                p + QStringLiteral(": unsupported URI scheme"));
        if (content.contains(QStringLiteral("boundingVolume")))
            out.boundingVolume = readBoundingVolume(content.value(QStringLiteral("boundingVolume")),
                                                    p + QStringLiteral(".content.boundingVolume"));
        if (content.contains(QStringLiteral("metadata")))
            out.metadata = readObject(content.value(QStringLiteral("metadata")), p + QStringLiteral(".content.metadata"));
        return out;
    }

    // Recursion is bounded by the depth limit.
    std::size_t readTile(const QJsonValue& value, std::int32_t parent, int depth, const TileMatrix& parentWorld,
                         const QString& inheritedRefine, const QString& p)
    {
        checkCancel(cancel);
        require(depth <= maxDepth && result.tiles.size() < maxTiles,
                QStringLiteral("Tileset exceeds depth 64 or 10000 tiles"));
        const QJsonObject object = readObject(value, p);
        rejectExtensions(object, p);
        require(!object.contains(QStringLiteral("implicitTiling")), p + QStringLiteral(": implicit tiling is not supported yet"));
        if (legacy) {
            requireLegacyFields(object, {QStringLiteral("boundingVolume"), QStringLiteral("geometricError"),
                                         QStringLiteral("refine"), QStringLiteral("content"), QStringLiteral("children")});
            const QJsonObject bounds = readObject(object.value(QStringLiteral("boundingVolume")), p);
            requireLegacyFields(bounds, {QStringLiteral("sphere")});
            require(bounds.contains(QStringLiteral("sphere")), QStringLiteral("Legacy Verezodo requires ECEF sphere bounds"));
        }

        TilesetTile tile;
        tile.boundingVolume = readBoundingVolume(object.value(QStringLiteral("boundingVolume")), p + QStringLiteral(".boundingVolume"));
        tile.geometricError = readFiniteNumber(object.value(QStringLiteral("geometricError")), p + QStringLiteral(".geometricError"));
        require(tile.geometricError >= 0.0, p + QStringLiteral(": negative geometricError"));

        QString refine = inheritedRefine;
        if (object.contains(QStringLiteral("refine"))) {
            const QJsonValue own = object.value(QStringLiteral("refine"));
            require(own.isString(), p + QStringLiteral(": invalid refine"));
            refine = own.toString();
        }
        require(refine == QStringLiteral("ADD") || refine == QStringLiteral("REPLACE"),
                p + QStringLiteral(": root refine required; expected ADD or REPLACE"));
        tile.refine = refine;

        if (object.contains(QStringLiteral("transform"))) {
            const std::vector<double> numbers =
                readNumberArray(object.value(QStringLiteral("transform")), 16, p + QStringLiteral(".transform"));
            std::copy(numbers.begin(), numbers.end(), tile.transform.begin());
            require(tile.transform[3] == 0.0 && tile.transform[7] == 0.0 && tile.transform[11] == 0.0
                        && tile.transform[15] == 1.0,
                    p + QStringLiteral(": transform must be affine"));
        }
        tile.world = composeTransform(parentWorld, tile.transform);

        if (object.contains(QStringLiteral("viewerRequestVolume")))
            tile.requestVolume = readBoundingVolume(object.value(QStringLiteral("viewerRequestVolume")),
                                                    p + QStringLiteral(".viewerRequestVolume"));
        if (object.contains(QStringLiteral("metadata")))
            tile.metadata = readObject(object.value(QStringLiteral("metadata")), p + QStringLiteral(".metadata"));
        tile.extras = object.value(QStringLiteral("extras"));

        const bool hasContent = object.contains(QStringLiteral("content"));
        const bool hasContents = object.contains(QStringLiteral("contents"));
        require(!(hasContent && hasContents), p + QStringLiteral(": content and contents are mutually exclusive"));
        if (hasContent) {
            tile.contents.push_back(readContent(object.value(QStringLiteral("content")), p));
        } else if (hasContents) {
            const QJsonValue list = object.value(QStringLiteral("contents"));
            require(result.version == QStringLiteral("1.1") && list.isArray() && !list.toArray().isEmpty(),
                    p + QStringLiteral(": contents requires 1.1 and a nonempty array"));
            for (const QJsonValue& element : list.toArray())
                tile.contents.push_back(readContent(element, p));
        }

        tile.parent = parent;
        tile.path = p;
        tile.manifest = result.path;
        tile.manifestVersion = result.version;
        const std::size_t index = result.tiles.size();
        const TileMatrix world = tile.world;
        result.tiles.push_back(std::move(tile));

        if (object.contains(QStringLiteral("children"))) {
            const QJsonValue children = object.value(QStringLiteral("children"));
            require(children.isArray(), p + QStringLiteral(": children must be an array"));
            const QJsonArray array = children.toArray();
            for (qsizetype i = 0; i < array.size(); ++i) {
                const std::size_t child = readTile(array.at(i), static_cast<std::int32_t>(index), depth + 1, world,
                                                   refine, p + QLatin1Char('/') + QString::number(i));
                result.tiles[index].children.push_back(child);
            }
        }
        return index;
    }
};

} // namespace

void setTilesetReadHookForTesting(std::function<void(const QString&)> hook)
{
    const std::lock_guard lock(hookMutex);
    readHook() = std::move(hook);
}

Tileset readTileset(const QString& path, const std::atomic<bool>& cancel)
{
    checkCancel(cancel);
    const SourceStamp stamp = sourceStamp(path);
    const QByteArray bytes = readManifestBytes(path, cancel);

    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error((QStringLiteral("Invalid tileset JSON: ") + error.errorString()).toStdString());

    Tileset result;
    result.path = QFileInfo(path).absoluteFilePath();
    result.json = document.object();
    const QJsonObject& manifest = result.json;

    rejectExtensions(manifest, QStringLiteral("tileset"));
    for (const QString& key : {QStringLiteral("extensionsRequired"), QStringLiteral("extensionsUsed")}) {
        const auto it = manifest.constFind(key);
        if (it != manifest.constEnd())
            require(it->isArray() && it->toArray().isEmpty(), key + QStringLiteral(": extensions are not supported yet"));
    }
    const QJsonObject asset = readObject(manifest.value(QStringLiteral("asset")), QStringLiteral("asset"));
    rejectExtensions(asset, QStringLiteral("asset"));
    const QJsonValue versionValue = asset.value(QStringLiteral("version"));
    result.version = versionValue.isString() ? versionValue.toString() : QString();
    const bool legacy = result.version == QStringLiteral("0.0");
    require(legacy || result.version == QStringLiteral("1.0") || result.version == QStringLiteral("1.1"),
            QStringLiteral("Supported tileset versions: 1.0, 1.1 and bounded Verezodo 0.0 profile"));
    const QJsonValue upAxis = asset.value(QStringLiteral("gltfUpAxis"));
    if (legacy) {
        requireLegacyFields(manifest, {QStringLiteral("asset"), QStringLiteral("geometricError"), QStringLiteral("root")});
        requireLegacyFields(asset, {QStringLiteral("version"), QStringLiteral("gltfUpAxis")});
        require(upAxis.isString() && upAxis.toString() == QStringLiteral("Y"),
                QStringLiteral("Legacy Verezodo manifest requires gltfUpAxis Y"));
    } else if (asset.contains(QStringLiteral("gltfUpAxis"))) {
        require(upAxis.isString() && upAxis.toString() == QStringLiteral("Y"), QStringLiteral("Only glTF Y-up is supported"));
    }
    result.geometricError =
        readFiniteNumber(manifest.value(QStringLiteral("geometricError")), QStringLiteral("tileset.geometricError"));
    require(result.geometricError >= 0.0, QStringLiteral("Negative tileset geometricError"));

    ManifestReader reader{cancel, result, legacy, QUrl::fromLocalFile(result.path)};
    reader.readTile(manifest.value(QStringLiteral("root")), -1, 0, tileIdentityMatrix(), QString(), QStringLiteral("root"));

    {
        const std::lock_guard lock(hookMutex);
        if (readHook())
            readHook()(path);
    }
    checkCancel(cancel);
    require(sourceUnchanged(stamp), QStringLiteral("Tileset changed during reading"));
    result.stamps.push_back(stamp);
    return result;
}

} // namespace Vantrel3D
