#include "viewer/interop/ViewerJsonConversions.h"

#include "core/foundation/operations/InteropText.h"
#include "core/foundation/serialization/GisWktReader.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/FeatureHitTestResult.h"
#include "viewer/interop/JsonNumberText.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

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

namespace {

bool hasSurrogate(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

// Anything the fast paths do not cover goes through Qt's writer.
void appendThroughQt(QByteArray& out, const QJsonValue& value)
{
    const QByteArray array =
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(QJsonArray { value }), QJsonDocument::Compact);
    out.append(array.constData() + 1, array.size() - 2);
}

// An integer in decimal, as QByteArray::number writes it, without a buffer of its own.
void appendInteger(QByteArray& out, long long value)
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr - digits);
}

// A JSON string escaped as Qt's writer does it.
void appendJsonString(QByteArray& out, const QString& text)
{
    if (hasSurrogate(text)) {
        appendThroughQt(out, QJsonValue(text));
        return;
    }
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    const char* bytes = utf8.constData();
    const qsizetype size = utf8.size();
    out += '"';
    // Bytes that need no escape go in as one run: a byte at a time cost more
    // than the rest of a hit's text.
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (u >= 0x20 && u != '"' && u != '\\')
            continue;
        out.append(bytes + run, i - run);
        run = i + 1;
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        }
    }
    out.append(bytes + run, size - run);
    out += '"';
}

// An attribute value by the standard variant-to-JSON conversion.
void appendJsonValue(QByteArray& out, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        out += "null";
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
        appendInteger(out, value.toLongLong());
        return;
    case QMetaType::Double:
        appendJsonNumber(out, value.toDouble());
        return;
    case QMetaType::QString:
        appendJsonString(out, value.toString());
        return;
    default:
        appendThroughQt(out, variantToJson(value));
    }
}

} // namespace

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
    QByteArray text;
    appendHitJson(text, hit);
    return Vantrel::Core::Serialization::JsonText::parse(text).object();
}

void appendHitJson(QByteArray& out, const FeatureSources::FeatureHitTestResult& hit)
{
    // Keys in ascending order, as Qt's writer would sort them.
    out += "{\"attributes\":{";
    const QHash<QString, QVariant> values = hit.attributes();
    // The entries themselves in key order: no key copied or looked up again.
    std::vector<QHash<QString, QVariant>::const_iterator> entries;
    entries.reserve(static_cast<std::size_t>(values.size()));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        entries.push_back(it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    bool first = true;
    for (const auto& entry : entries) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, entry.key());
        out += ':';
        appendJsonValue(out, entry.value());
    }
    out += "},\"extent\":";
    if (hit.shape) {
        const Core::Shapes::GisExtent extent = hit.shape->extent();
        out += "{\"xMax\":";
        appendJsonNumber(out, extent.xMax());
        out += ",\"xMin\":";
        appendJsonNumber(out, extent.xMin());
        out += ",\"yMax\":";
        appendJsonNumber(out, extent.yMax());
        out += ",\"yMin\":";
        appendJsonNumber(out, extent.yMin());
        out += '}';
    } else {
        out += "{}";
    }
    out += ",\"featureId\":";
    appendInteger(out, hit.featureId);
    out += hit.fromFeatureSource ? ",\"isProviderFeature\":true" : ",\"isProviderFeature\":false";
    out += hit.isValid() ? ",\"isValid\":true" : ",\"isValid\":false";
    out += ",\"layerIndex\":";
    appendInteger(out, hit.layerIndex);
    out += ",\"layerName\":";
    appendJsonString(out, hit.layer ? hit.layer->name() : QString());
    out += ",\"shapeId\":";
    appendInteger(out, hit.shape ? hit.shape->id() : -1);
    out += ",\"shapeType\":";
    appendInteger(out, hit.shape ? static_cast<int>(hit.shape->shapeType()) : 0);
    out += ",\"worldPoint\":{\"x\":";
    appendJsonNumber(out, hit.point.x());
    out += ",\"y\":";
    appendJsonNumber(out, hit.point.y());
    out += "}}";
}

QByteArray hitListJson(const QList<FeatureSources::FeatureHitTestResult>& hits)
{
    QByteArray out;
    out.reserve(hits.size() * 256);
    out += '[';
    for (qsizetype i = 0; i < hits.size(); ++i) {
        if (i)
            out += ',';
        appendHitJson(out, hits.at(i));
    }
    out += ']';
    return out;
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
    const std::optional<QJsonObject> object = jsonObjectFromText(trimmed);
    if (!object)
        return attributes;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it)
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
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact));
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
