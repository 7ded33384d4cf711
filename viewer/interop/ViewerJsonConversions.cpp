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
#include <bit>
#include <cstdint>
#include <charconv>
#include <cstring>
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

namespace {

// An integer in decimal, as QByteArray::number writes it, at `at` with room
// for 20 characters.
char* writeInteger(char* at, long long value)
{
    return std::to_chars(at, at + 20, value).ptr;
}

// A literal at `at`.
template <std::size_t Size>
char* put(char* at, const char (&literal)[Size])
{
    std::memcpy(at, literal, Size - 1);
    return at + Size - 1;
}

// The answer's text, written through a pointer into room made ahead: an
// append per piece cost more than most pieces. What was written stays, the
// room beyond it is cut off when the writer goes.
class TextOut {
public:
    explicit TextOut(QByteArray& out)
        : m_out(out)
        , m_used(out.size())
    {
    }
    ~TextOut() { m_out.resize(m_used); }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    // Room for `size` more characters, good until the next call.
    char* room(qsizetype size)
    {
        if (m_out.size() - m_used < size)
            m_out.resize(std::max(m_used + size, 2 * m_out.size() + 256));
        return m_out.data() + m_used;
    }
    void wrote(const char* end) { m_used = end - m_out.constData(); }

    template <std::size_t Size>
    void literal(const char (&text)[Size])
    {
        wrote(put(room(Size - 1), text));
    }
    void bytes(const char* from, qsizetype size)
    {
        char* at = room(size);
        std::memcpy(at, from, static_cast<std::size_t>(size));
        wrote(at + size);
    }
    void number(double value) { wrote(writeJsonNumber(room(JsonNumberMaxLength), value)); }
    void integer(long long value) { wrote(writeInteger(room(24), value)); }

private:
    QByteArray& m_out;
    qsizetype m_used;
};

// Anything the fast paths do not cover goes through Qt's writer.
void writeThroughQt(TextOut& out, const QJsonValue& value)
{
    const QByteArray array =
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(QJsonArray { value }), QJsonDocument::Compact);
    out.bytes(array.constData() + 1, array.size() - 2);
}

// One character of a JSON string at `at`, escaped as Qt's writer does it.
char* writeEscaped(char* at, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    if (c >= 0x20 && c != '"' && c != '\\') {
        *at = static_cast<char>(c);
        return at + 1;
    }
    *at++ = '\\';
    switch (c) {
    case '"':
    case '\\':
        *at = static_cast<char>(c);
        return at + 1;
    case '\b':
        *at = 'b';
        return at + 1;
    case '\f':
        *at = 'f';
        return at + 1;
    case '\n':
        *at = 'n';
        return at + 1;
    case '\r':
        *at = 'r';
        return at + 1;
    case '\t':
        *at = 't';
        return at + 1;
    default:
        at = put(at, "u00");
        *at++ = hex[c >> 4];
        *at = hex[c & 0xf];
        return at + 1;
    }
}

// The longest escape of one byte: \u00XX.
constexpr qsizetype EscapedByte = 6;

// A JSON string escaped as Qt's writer does it.
void writeJsonString(TextOut& out, const QString& text)
{
    // ASCII, as most keys and values are, goes in unit by unit; anything
    // else is encoded to UTF-8 first.
    const qsizetype size = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    char* at = out.room(2 + EscapedByte * size);
    *at++ = '"';
    qsizetype i = 0;
    for (; i < size && units[i] < 0x80; ++i)
        at = writeEscaped(at, static_cast<unsigned char>(units[i]));
    if (i == size) {
        *at++ = '"';
        out.wrote(at);
        return;
    }
    for (qsizetype j = i; j < size; ++j) {
        if (QChar::isSurrogate(units[j])) {
            writeThroughQt(out, QJsonValue(text));
            return;
        }
    }
    const QByteArray utf8 = text.toUtf8();
    at = out.room(2 + EscapedByte * utf8.size());
    *at++ = '"';
    for (const char c : utf8)
        at = writeEscaped(at, static_cast<unsigned char>(c));
    *at++ = '"';
    out.wrote(at);
}

// An attribute value by the standard variant-to-JSON conversion.
void writeJsonValue(TextOut& out, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        out.literal("null");
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        if (value.toBool())
            out.literal("true");
        else
            out.literal("false");
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out.integer(value.toLongLong());
        return;
    case QMetaType::Double:
        out.number(value.toDouble());
        return;
    case QMetaType::QString:
        writeJsonString(out, *static_cast<const QString*>(value.constData()));
        return;
    default:
        writeThroughQt(out, variantToJson(value));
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

namespace {

// A hit's text up to its world point's value.
void writeHitHead(TextOut& out, const FeatureSources::FeatureHitTestResult& hit)
{
    // Keys in ascending order, as Qt's writer would sort them.
    out.literal("{\"attributes\":{");
    const QMap<QString, QVariant> values = hit.attributesInKeyOrder();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it != values.cbegin())
            out.literal(",");
        writeJsonString(out, it.key());
        out.literal(":");
        writeJsonValue(out, it.value());
    }
    // The fixed fields, in room for all of them at once.
    char* at = put(out.room(10 * JsonNumberMaxLength), "},\"extent\":");
    if (hit.shape) {
        const Core::Shapes::GisExtent extent = hit.shape->extent();
        at = writeJsonNumber(put(at, "{\"xMax\":"), extent.xMax());
        at = writeJsonNumber(put(at, ",\"xMin\":"), extent.xMin());
        at = writeJsonNumber(put(at, ",\"yMax\":"), extent.yMax());
        at = writeJsonNumber(put(at, ",\"yMin\":"), extent.yMin());
        *at++ = '}';
    } else {
        at = put(at, "{}");
    }
    at = writeInteger(put(at, ",\"featureId\":"), hit.featureId);
    at = hit.fromFeatureSource ? put(at, ",\"isProviderFeature\":true") : put(at, ",\"isProviderFeature\":false");
    at = hit.isValid() ? put(at, ",\"isValid\":true") : put(at, ",\"isValid\":false");
    at = writeInteger(put(at, ",\"layerIndex\":"), hit.layerIndex);
    out.wrote(put(at, ",\"layerName\":"));
    writeJsonString(out, hit.layer ? hit.layer->name() : QString());
    at = writeInteger(put(out.room(4 * JsonNumberMaxLength), ",\"shapeId\":"), hit.shape ? hit.shape->id() : -1);
    at = writeInteger(put(at, ",\"shapeType\":"), hit.shape ? static_cast<int>(hit.shape->shapeType()) : 0);
    out.wrote(put(at, ",\"worldPoint\":"));
}

void writePointJson(TextOut& out, const Core::Shapes::GisShapePoint& point)
{
    out.literal("{\"x\":");
    out.number(point.x());
    out.literal(",\"y\":");
    out.number(point.y());
    out.literal("}");
}

bool samePoint(const Core::Shapes::GisShapePoint& a, const Core::Shapes::GisShapePoint& b)
{
    return std::bit_cast<std::uint64_t>(a.x()) == std::bit_cast<std::uint64_t>(b.x())
        && std::bit_cast<std::uint64_t>(a.y()) == std::bit_cast<std::uint64_t>(b.y());
}

} // namespace

void appendHitJson(QByteArray& out, const FeatureSources::FeatureHitTestResult& hit)
{
    TextOut text(out);
    writeHitHead(text, hit);
    writePointJson(text, hit.point);
    text.literal("}");
}

QByteArray hitListJson(const QList<FeatureSources::FeatureHitTestResult>& hits)
{
    QByteArray out;
    out.reserve(hits.size() * 256 + 2);
    {
        TextOut text(out);
        text.literal("[");
        // The hits of one search share its point: its text is written once.
        QByteArray pointText;
        for (qsizetype i = 0; i < hits.size(); ++i) {
            const FeatureSources::FeatureHitTestResult& hit = hits.at(i);
            if (i)
                text.literal(",");
            writeHitHead(text, hit);
            if (i == 0 || !samePoint(hit.point, hits.at(i - 1).point)) {
                pointText.clear();
                TextOut point(pointText);
                writePointJson(point, hit.point);
            }
            text.bytes(pointText.constData(), pointText.size());
            text.literal("}");
        }
        text.literal("]");
    }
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
