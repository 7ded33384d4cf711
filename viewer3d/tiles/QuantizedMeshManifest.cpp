// Reading one quantized-mesh "layer.json" manifest into a source.
#include "viewer3d/tiles/QuantizedMeshSource.h"

#include "viewer3d/tiles/NetworkTiles.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qsizetype kManifestLimit = 2 * 1024 * 1024;
constexpr int kTextLimit = 8192;
constexpr int kRangeLimit = 10000;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QString readText(const QJsonObject& manifest, const QString& key, const QString& fallback)
{
    if (!manifest.contains(key))
        return fallback;
    const QJsonValue value = manifest.value(key);
    if (!value.isString() || value.toString().size() > kTextLimit)
        fail("Invalid terrain manifest text");
    return value.toString();
}

std::int64_t readInteger(const QJsonValue& value, std::int64_t maximum)
{
    if (!value.isDouble())
        fail("Invalid terrain manifest integer");
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < 0.0 || number > double(maximum))
        fail("Invalid terrain manifest integer");
    return static_cast<std::int64_t>(number);
}

bool listsMetadata(const QJsonValue& extensions)
{
    if (!extensions.isArray())
        return false;
    const QJsonArray list = extensions.toArray();
    for (const QJsonValue& entry : list) {
        if (entry.isString() && entry.toString() == QLatin1String("metadata"))
            return true;
    }
    return false;
}

QString withoutVariables(QString text)
{
    for (const char* variable : {"{x}", "{y}", "{z}", "{version}"})
        text.replace(QLatin1String(variable), QLatin1String("0"));
    return text;
}

void readTemplate(const QJsonObject& manifest, QuantizedMeshSource& source)
{
    const QJsonValue tiles = manifest.value(QLatin1String("tiles"));
    if (!tiles.isArray())
        fail("Missing terrain tile templates");
    const QJsonArray list = tiles.toArray();
    if (list.size() != 1 || !list.at(0).isString())
        fail("Terrain requires one tile template");
    source.tileTemplate = list.at(0).toString();
    if (source.tileTemplate.isEmpty() || source.tileTemplate.size() > kTextLimit)
        fail("Invalid terrain tile template");
    const QString probe = withoutVariables(source.tileTemplate);
    if (probe.contains(QLatin1Char('{')) || probe.contains(QLatin1Char('}')))
        fail("Unknown terrain template variable");
    NetworkTiles::validate(source.finalUrl.resolved(QUrl(probe, QUrl::TolerantMode)));
}

void readParent(const QJsonObject& manifest, QuantizedMeshSource& source)
{
    const QString text = readText(manifest, QStringLiteral("parentUrl"), {});
    if (text.isEmpty())
        fail("Empty terrain parent URL");
    QUrl parent = source.finalUrl.resolved(QUrl(text, QUrl::TolerantMode));
    NetworkTiles::validate(parent);
    QString path = parent.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    parent.setPath(path + QStringLiteral("layer.json"), QUrl::DecodedMode);
    source.parentUrl = parent;
    if (!manifest.contains(QLatin1String("available")) && source.metadataAvailability == 0)
        fail("Terrain parent requires explicit availability");
}

void readAvailable(const QJsonValue& value, QuantizedMeshSource& source)
{
    if (!value.isArray())
        fail("Invalid static terrain availability");
    source.staticAvailability = true;
    const QJsonArray levels = value.toArray();
    if (levels.size() > qsizetype(source.maxzoom) + 1)
        fail("Availability exceeds terrain maxzoom");
    source.available.resize(static_cast<std::size_t>(levels.size()));
    int count = 0;
    for (qsizetype level = 0; level < levels.size(); ++level) {
        if (!levels.at(level).isArray())
            fail("Invalid terrain availability level");
        const QJsonArray ranges = levels.at(level).toArray();
        const std::int64_t columns = (std::int64_t(1) << (level + 1)) - 1;
        const std::int64_t rows = (std::int64_t(1) << level) - 1;
        for (const QJsonValue& entry : ranges) {
            if (++count > kRangeLimit || !entry.isObject())
                fail("Terrain availability range limit");
            const QJsonObject range = entry.toObject();
            QuantizedMeshSource::AvailabilityRange r;
            r.startX = static_cast<std::int32_t>(readInteger(range.value(QLatin1String("startX")), columns));
            r.endX = static_cast<std::int32_t>(readInteger(range.value(QLatin1String("endX")), columns));
            r.startY = static_cast<std::int32_t>(readInteger(range.value(QLatin1String("startY")), rows));
            r.endY = static_cast<std::int32_t>(readInteger(range.value(QLatin1String("endY")), rows));
            if (r.startX > r.endX || r.startY > r.endY)
                fail("Inverted terrain availability range");
            source.available[static_cast<std::size_t>(level)].push_back(r);
        }
    }
}

} // namespace

QuantizedMeshSource QuantizedMeshSource::parse(const QByteArray& manifestBytes, const QUrl& url, const QUrl& finalUrl)
{
    NetworkTiles::validate(url);
    NetworkTiles::validate(finalUrl);
    if (manifestBytes.size() > kManifestLimit)
        fail("Terrain manifest exceeds 2 MiB");
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(manifestBytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail("Invalid terrain manifest JSON");
    const QJsonObject manifest = document.object();

    if (readText(manifest, QStringLiteral("format"), QStringLiteral("quantized-mesh-1.0")) !=
        QLatin1String("quantized-mesh-1.0"))
        fail("Unsupported terrain format");
    if (readText(manifest, QStringLiteral("projection"), QStringLiteral("EPSG:4326")) != QLatin1String("EPSG:4326"))
        fail("Terrain requires EPSG:4326 / TMS");
    if (readText(manifest, QStringLiteral("scheme"), QStringLiteral("tms")) != QLatin1String("tms"))
        fail("Terrain requires EPSG:4326 / TMS");

    QuantizedMeshSource source;
    source.url = url;
    source.finalUrl = finalUrl;
    source.version = readText(manifest, QStringLiteral("version"), QStringLiteral("1.0.0"));
    source.attribution = readText(manifest, QStringLiteral("attribution"), {});
    if (source.version.isEmpty())
        fail("Empty terrain version");

    if (manifest.contains(QLatin1String("minzoom")))
        source.minzoom = static_cast<std::int32_t>(readInteger(manifest.value(QLatin1String("minzoom")), 24));
    source.maxzoom = static_cast<std::int32_t>(readInteger(manifest.value(QLatin1String("maxzoom")), 24));
    if (source.minzoom > source.maxzoom)
        fail("Inverted terrain zoom range");

    if (manifest.contains(QLatin1String("metadataAvailability"))) {
        source.metadataAvailability =
            static_cast<std::int32_t>(readInteger(manifest.value(QLatin1String("metadataAvailability")), 24));
        if (source.metadataAvailability < 1 || source.minzoom != 0)
            fail("Invalid terrain metadata interval/root level");
        if (!listsMetadata(manifest.value(QLatin1String("extensions"))))
            fail("Terrain dynamic availability requires metadata extension");
        if (manifest.contains(QLatin1String("available")))
            fail("Ambiguous static and dynamic terrain availability");
    }
    if (manifest.contains(QLatin1String("parentUrl")))
        readParent(manifest, source);
    readTemplate(manifest, source);
    if (manifest.contains(QLatin1String("available")))
        readAvailable(manifest.value(QLatin1String("available")), source);
    return source;
}

} // namespace Vantrel3D
