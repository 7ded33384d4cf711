// Content probes of LayerFormatRegistry for the ambiguous ".json" and ".xml" suffixes.
#include "viewer/data/loading/LayerFormatRegistry.h"
#include "core/foundation/serialization/JsonText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QXmlStreamReader>

namespace Vantrel::Viewer::Loading {

namespace {

// Reads at most `limit` bytes; false when the file cannot be opened or is longer.
bool readBoundedPrefix(const QString& path, qint64 limit, QByteArray* content, bool* truncated)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // One byte past the limit tells a file that fits from one that does not,
    // also for devices whose size() is unknown.
    *content = file.read(limit + 1);
    *truncated = content->size() > limit;
    if (*truncated) {
        content->truncate(limit);
    }
    return true;
}

} // namespace

LayerFormatRegistry::JsonKind LayerFormatRegistry::sniffJsonFormat(const QString& path)
{
    QByteArray content;
    bool truncated = false;
    // A whole multi-gigabyte GeoJSON must not be read to pick its class: a
    // file beyond the probe limit stays undecided and opens as GeoJSON.
    if (!readBoundedPrefix(path, jsonProbeByteLimit, &content, &truncated) || truncated) {
        return JsonKind::None;
    }
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return JsonKind::None;
    }
    const QJsonObject root = document.object();
    const QString type = root.value(QStringLiteral("type")).toString();
    if (type.compare(QStringLiteral("Topology"), Qt::CaseInsensitive) == 0) {
        return JsonKind::TopoJson;
    }
    if (looksLikeJsonFg(root)) {
        return JsonKind::JsonFg;
    }
    for (const char* geoJsonType : {"FeatureCollection", "Feature", "GeometryCollection"}) {
        if (type.compare(QLatin1String(geoJsonType), Qt::CaseInsensitive) == 0) {
            return JsonKind::GeoJson;
        }
    }
    if (root.contains(QStringLiteral("features"))) {
        for (const char* key : {"geometryType", "spatialReference", "fields", "objectIdFieldName"}) {
            if (root.contains(QLatin1String(key))) {
                return JsonKind::EsriJson;
            }
        }
    }
    const QJsonArray features = root.value(QStringLiteral("features")).toArray();
    if (features.isEmpty()) {
        return JsonKind::None;
    }
    const QJsonObject geometry = features.first().toObject().value(QStringLiteral("geometry")).toObject();
    return looksLikeEsriJsonGeometry(geometry) ? JsonKind::EsriJson : JsonKind::None;
}

bool LayerFormatRegistry::looksLikeJsonFg(const QJsonObject& object)
{
    if (declaresJsonFgConformance(object)) {
        return true;
    }
    for (const char* key : {"featureType", "coordRefSys", "xy_coordinate_resolution_place",
                            "z_coordinate_resolution_place"}) {
        if (object.contains(QLatin1String(key))) {
            return true;
        }
    }
    const QJsonArray features = object.value(QStringLiteral("features")).toArray();
    if (features.isEmpty()) {
        return false;
    }
    const QJsonObject first = features.first().toObject();
    return first.contains(QStringLiteral("place")) || first.contains(QStringLiteral("time"));
}

bool LayerFormatRegistry::declaresJsonFgConformance(const QJsonObject& object)
{
    const QJsonArray conformsTo = object.value(QStringLiteral("conformsTo")).toArray();
    for (const QJsonValue& value : conformsTo) {
        const QString text = value.toString();
        if (text.contains(QStringLiteral("json-fg"), Qt::CaseInsensitive)
            || text.contains(QStringLiteral("ogc-json-fg"), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool LayerFormatRegistry::looksLikeEsriJsonGeometry(const QJsonObject& object)
{
    for (const char* key : {"x", "paths", "rings", "points"}) {
        if (object.contains(QLatin1String(key))) {
            return true;
        }
    }
    return false;
}

LayerFormatRegistry::XmlKind LayerFormatRegistry::sniffXmlFormat(const QString& path)
{
    QByteArray content;
    bool truncated = false;
    // Only the root element matters; a prolog longer than the probe prefix
    // (a huge comment or DTD) leaves the file undecided instead of buffering it.
    if (!readBoundedPrefix(path, xmlProbeByteLimit, &content, &truncated)) {
        return XmlKind::None;
    }
    QXmlStreamReader reader(content);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QStringView name = reader.name();
        const QStringView namespaceUri = reader.namespaceUri();
        if (name.compare(QLatin1String("rss"), Qt::CaseInsensitive) == 0) {
            return XmlKind::GeoRss;
        }
        if (name.compare(QLatin1String("feed"), Qt::CaseInsensitive) == 0
            && (namespaceUri.isEmpty()
                || namespaceUri.compare(QLatin1String("http://www.w3.org/2005/Atom"), Qt::CaseInsensitive) == 0)) {
            return XmlKind::GeoRss;
        }
        if (name.compare(QLatin1String("OGRVRTDataSource"), Qt::CaseInsensitive) == 0) {
            return XmlKind::OgrVrt;
        }
        if (namespaceUri.contains(QLatin1String("opengis.net/gml"), Qt::CaseInsensitive)
            || name.compare(QLatin1String("FeatureCollection"), Qt::CaseInsensitive) == 0) {
            return XmlKind::Gml;
        }
        return XmlKind::None;
    }
    return XmlKind::None;
}

} // namespace Vantrel::Viewer::Loading
