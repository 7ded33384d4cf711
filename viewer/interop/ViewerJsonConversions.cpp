#include "viewer/interop/ViewerJsonConversions.h"

#include "core/foundation/operations/InteropText.h"
#include "core/foundation/serialization/GisWktReader.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/FeatureHitTestResult.h"

#include <QJsonDocument>

#include <cmath>
#include <stdexcept>

namespace Vantrel::Viewer::Interop {

using Core::Shapes::GisShape;

// Qt writes non-finite numbers as null too; storing null keeps the object itself honest.
QJsonValue numberValue(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonValue variantToJson(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue::fromVariant(value);
}

QJsonObject pointToJson(const Core::Shapes::GisShapePoint& point)
{
    QJsonObject object;
    object.insert(QStringLiteral("x"), numberValue(point.x()));
    object.insert(QStringLiteral("y"), numberValue(point.y()));
    return object;
}

QJsonObject extentToJson(const Core::Shapes::GisExtent& extent)
{
    QJsonObject object;
    object.insert(QStringLiteral("xMin"), numberValue(extent.xMin()));
    object.insert(QStringLiteral("yMin"), numberValue(extent.yMin()));
    object.insert(QStringLiteral("xMax"), numberValue(extent.xMax()));
    object.insert(QStringLiteral("yMax"), numberValue(extent.yMax()));
    return object;
}

QJsonObject hitTestResultToJson(const FeatureSources::FeatureHitTestResult& hit)
{
    QJsonObject object;
    object.insert(QStringLiteral("isValid"), hit.isValid());
    object.insert(QStringLiteral("layerIndex"), hit.layerIndex);
    object.insert(QStringLiteral("layerName"), hit.layer ? hit.layer->name() : QString());
    object.insert(QStringLiteral("shapeId"), hit.shape ? hit.shape->id() : -1);
    object.insert(QStringLiteral("shapeType"), hit.shape ? static_cast<int>(hit.shape->shapeType()) : 0);
    object.insert(QStringLiteral("featureId"), hit.featureId);
    object.insert(QStringLiteral("isProviderFeature"), hit.fromFeatureSource);
    object.insert(QStringLiteral("worldPoint"), pointToJson(hit.point));
    object.insert(QStringLiteral("extent"), hit.shape ? extentToJson(hit.shape->extent()) : QJsonObject());
    QJsonObject attributes;
    const QHash<QString, QVariant> values = hit.attributes();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        attributes.insert(it.key(), variantToJson(it.value()));
    object.insert(QStringLiteral("attributes"), attributes);
    return object;
}

QVariant jsonValueToVariant(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QVariant(value.toBool());
    case QJsonValue::Double:
        // Qt 6 would hand integral numbers back as 64-bit integers.
        return QVariant(value.toDouble());
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Array:
        return QVariant(value.toArray().toVariantList());
    case QJsonValue::Object:
        return QVariant(value.toObject().toVariantMap());
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

QHash<QString, QVariant> parseAttributesJson(const wchar_t* text, bool* ok)
{
    if (ok)
        *ok = false;
    const QString trimmed = Core::Interop::textFromWide(text).trimmed();
    QHash<QString, QVariant> attributes;
    if (trimmed.isEmpty()) {
        if (ok)
            *ok = true;
        return attributes;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return attributes;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        attributes.insert(it.key(), jsonValueToVariant(it.value()));
    if (ok)
        *ok = true;
    return attributes;
}

QString attributesToJson(const QHash<QString, QVariant>& attributes)
{
    QJsonObject object;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        object.insert(it.key(), variantToJson(it.value()));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::unique_ptr<GisShape> readSimpleWktShape(const QString& text)
{
    using Core::Serialization::Wkt::GisWktReader;
    const QString keyword = text.trimmed().toUpper();
    if (keyword.startsWith(QLatin1String("POINT")))
        return std::make_unique<Core::Shapes::GisShapePoint>(GisWktReader::readPoint(text));
    if (keyword.startsWith(QLatin1String("LINESTRING")))
        return std::make_unique<Core::Shapes::GisShapePolyline>(GisWktReader::readLineString(text));
    if (keyword.startsWith(QLatin1String("POLYGON")))
        return std::make_unique<Core::Shapes::GisShapePolygon>(GisWktReader::readPolygon(text));
    throw std::invalid_argument("Expected POINT, LINESTRING or POLYGON WKT");
}

QJsonArray checkedCoordinateArray(const QJsonValue& value, int expectedCount)
{
    const QJsonArray array = value.isArray() ? value.toArray() : QJsonArray();
    if (array.size() != expectedCount)
        throw std::invalid_argument("Invalid coordinate count");
    for (const QJsonValue& element : array) {
        if (!element.isDouble() || !std::isfinite(element.toDouble()))
            throw std::invalid_argument("Coordinates must be finite numbers");
    }
    return array;
}

} // namespace Vantrel::Viewer::Interop
