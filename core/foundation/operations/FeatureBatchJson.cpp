#include "core/foundation/operations/FeatureBatchJson.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace Vantrel::Core::Operations {

namespace {

FeatureColumn columnFromJson(const QJsonObject& object)
{
    FeatureColumn column;
    column.name = object.value(QLatin1String("name")).toString();
    column.type = object.value(QLatin1String("type")).toInt(column.type);
    column.nullable = object.value(QLatin1String("nullable")).toBool(column.nullable);
    column.logicalType = object.value(QLatin1String("logicalType")).toString();
    const QJsonArray values = object.value(QLatin1String("values")).toArray();
    column.values.reserve(values.size());
    for (const QJsonValue& value : values)
        column.values.append(value.toVariant());
    return column;
}

QJsonObject columnToJson(const FeatureColumn& column)
{
    QJsonArray values;
    for (const QVariant& cell : column.values)
        values.append(QJsonValue::fromVariant(cell));
    QJsonObject object;
    object.insert(QLatin1String("name"), column.name);
    object.insert(QLatin1String("type"), column.type);
    object.insert(QLatin1String("nullable"), column.nullable);
    object.insert(QLatin1String("logicalType"), column.logicalType);
    object.insert(QLatin1String("values"), values);
    return object;
}

} // namespace

FeatureBatch FeatureBatchJson::fromJson(const QString& json)
{
    const QJsonObject root = Vantrel::Core::Serialization::JsonText::parse(json.toUtf8()).object();
    QList<FeatureColumn> columns;
    const QJsonArray columnArray = root.value(QLatin1String("columns")).toArray();
    columns.reserve(columnArray.size());
    for (const QJsonValue& element : columnArray)
        columns.append(columnFromJson(element.toObject()));
    return FeatureBatch(std::move(columns), root.value(QLatin1String("crs")).toString(),
                        root.value(QLatin1String("geometryColumn")).toString());
}

QString FeatureBatchJson::toJson(const FeatureBatch& batch)
{
    QJsonArray columns;
    for (const FeatureColumn& column : batch.columns())
        columns.append(columnToJson(column));
    QJsonObject root;
    root.insert(QLatin1String("crs"), batch.crs());
    root.insert(QLatin1String("geometryColumn"), batch.geometryColumn());
    root.insert(QLatin1String("columns"), columns);
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(root), QJsonDocument::Compact));
}

} // namespace Vantrel::Core::Operations
