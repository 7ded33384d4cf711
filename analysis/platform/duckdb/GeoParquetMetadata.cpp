#include "analysis/platform/duckdb/GeoParquetMetadata.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Vantrel::Data::DuckDB {

namespace {

// A covering path is [column, field].
bool coveringPath(const QJsonObject& bbox, const char* key, QString& column, QString& field)
{
    const QJsonArray path = bbox.value(QLatin1String(key)).toArray();
    if (path.size() != 2 || !path[0].isString() || !path[1].isString())
        return false;
    column = path[0].toString();
    field = path[1].toString();
    return !column.isEmpty() && !field.isEmpty();
}

} // namespace

std::optional<GeoParquetMetadata> parseGeoParquetMetadata(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    GeoParquetMetadata metadata;
    metadata.primaryColumn = root.value(QLatin1String("primary_column")).toString();
    if (metadata.primaryColumn.isEmpty())
        return std::nullopt;
    const QJsonObject column =
        root.value(QLatin1String("columns")).toObject().value(metadata.primaryColumn).toObject();
    // GeoParquet 1.0 requires an encoding; a file that leaves it out is read as WKB.
    const QString encoding = column.value(QLatin1String("encoding")).toString(QStringLiteral("WKB"));
    metadata.wkbEncoded = encoding.compare(QLatin1String("WKB"), Qt::CaseInsensitive) == 0;

    const QJsonObject bbox = column.value(QLatin1String("covering")).toObject().value(QLatin1String("bbox")).toObject();
    QString c1, c2, c3, c4;
    if (coveringPath(bbox, "xmin", c1, metadata.bboxXMin) && coveringPath(bbox, "ymin", c2, metadata.bboxYMin)
        && coveringPath(bbox, "xmax", c3, metadata.bboxXMax) && coveringPath(bbox, "ymax", c4, metadata.bboxYMax)
        && c1 == c2 && c1 == c3 && c1 == c4) {
        metadata.bboxColumn = c1;
    } else {
        metadata.bboxXMin.clear();
        metadata.bboxYMin.clear();
        metadata.bboxXMax.clear();
        metadata.bboxYMax.clear();
    }
    return metadata;
}

} // namespace Vantrel::Data::DuckDB
