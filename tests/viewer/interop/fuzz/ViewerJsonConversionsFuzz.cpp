// Host texts through the JSON and WKT helpers of the viewer's C functions:
// any input is read, refused with an exception of the documented kind, or
// ignored, never a crash. The first byte picks the coordinate count ('0'-'7')
// and, with its bit 3, a hit without a shape. The hand-written hit writer is
// held to Qt's writer byte for byte on what the input makes.
#include "viewer/interop/ViewerJsonConversions.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/FeatureHitTestResult.h"

#include <QJsonDocument>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace Vantrel::Viewer::Interop;
using Vantrel::Viewer::FeatureSources::FeatureHitTestResult;

// The index-th group of 8 input bytes as a double; 0 past the end.
double rawNumber(const QByteArray& bytes, qsizetype index)
{
    double value = 0.0;
    if ((index + 1) * 8 <= bytes.size())
        std::memcpy(&value, bytes.constData() + index * 8, sizeof value);
    return value;
}

// The raw input bytes read as doubles: NaN, infinities, subnormals and
// long digit strings for the number writer; integral ones also as integers.
void addRawNumbers(QHash<QString, QVariant>& attributes, const QByteArray& bytes)
{
    for (qsizetype i = 0; (i + 1) * 8 <= bytes.size() && i < 8; ++i) {
        const double value = rawNumber(bytes, i);
        const QString key = QString::number(i);
        attributes.insert(QStringLiteral("#d") + key, value);
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18) {
            attributes.insert(QStringLiteral("#l") + key, static_cast<qlonglong>(value));
            if (std::fabs(value) <= std::numeric_limits<int>::max())
                attributes.insert(QStringLiteral("#i") + key, static_cast<int>(value));
        }
    }
}

// The hit written by Qt from objects built member by member.
QByteArray hitThroughQt(const FeatureHitTestResult& hit)
{
    QJsonObject attributes;
    const QHash<QString, QVariant> values = hit.attributes();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        attributes.insert(it.key(), variantToJson(it.value()));
    QJsonObject object;
    object.insert(QStringLiteral("attributes"), attributes);
    object.insert(QStringLiteral("extent"), hit.shape ? extentToJson(hit.shape->extent()) : QJsonObject());
    object.insert(QStringLiteral("featureId"), hit.featureId);
    object.insert(QStringLiteral("isProviderFeature"), hit.fromFeatureSource);
    object.insert(QStringLiteral("isValid"), hit.isValid());
    object.insert(QStringLiteral("layerIndex"), hit.layerIndex);
    object.insert(QStringLiteral("layerName"), hit.layer ? hit.layer->name() : QString());
    object.insert(QStringLiteral("shapeId"), hit.shape ? hit.shape->id() : -1);
    object.insert(QStringLiteral("shapeType"), hit.shape ? static_cast<int>(hit.shape->shapeType()) : 0);
    object.insert(QStringLiteral("worldPoint"), pointToJson(hit.point));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void checkHitWriter(const QHash<QString, QVariant>& attributes, const QString& text, const QByteArray& bytes,
                    Vantrel::Core::Shapes::GisShape* shape, bool withShape)
{
    QHash<QString, QVariant> values = attributes;
    values.insert(text, text); // the whole input as a key and as a value
    addRawNumbers(values, bytes);
    Vantrel::Core::Layers::GisLayerVector layer;
    layer.setName(text);
    FeatureHitTestResult hit;
    hit.layer = &layer;
    hit.shape = withShape ? shape : nullptr;
    hit.attributeProvider = [values] { return values; };
    hit.point = Vantrel::Core::Shapes::GisShapePoint(rawNumber(bytes, 4), rawNumber(bytes, 5));
    hit.featureId = static_cast<std::int32_t>(bytes.size()) - 1;
    hit.layerIndex = bytes.isEmpty() ? -1 : static_cast<signed char>(bytes.front());
    hit.fromFeatureSource = bytes.size() % 2 == 1;

    QByteArray fast;
    appendHitJson(fast, hit);
    const QByteArray qt = hitThroughQt(hit);
    if (fast != qt) {
        std::fprintf(stderr, "hit writer: %s\nQt writer:  %s\n", fast.toPercentEncoding(" {}[]:,\"").constData(),
                     qt.toPercentEncoding(" {}[]:,\"").constData());
        std::abort();
    }
    if (hitListJson({hit, hit}) != '[' + fast + ',' + fast + ']')
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Vantrel::Viewer::Interop;
    if (size == 0 || size > (1u << 20))
        return 0;
    const int expectedCount = data[0] % 8;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const QString text = QString::fromUtf8(bytes);

    bool ok = false;
    const std::wstring wide = text.toStdWString();
    const QHash<QString, QVariant> attributes = parseAttributesJson(wide.c_str(), &ok);
    if (ok) {
        // What was read writes back to text that reads again.
        const std::wstring written = attributesToJson(attributes).toStdWString();
        bool again = false;
        if (parseAttributesJson(written.c_str(), &again).size() != attributes.size() || !again)
            std::abort();
    }

    std::unique_ptr<Vantrel::Core::Shapes::GisShape> shape;
    try {
        shape = readSimpleWktShape(text);
        if (shape)
            (void)shape->extent();
    } catch (const std::exception&) {
        // Refused WKT is the documented outcome.
    }
    if (!shape) {
        // A line through raw input numbers: its extent reaches the number writer.
        using Vantrel::Core::Shapes::GisShapePoint;
        auto line = std::make_unique<Vantrel::Core::Shapes::GisShapePolyline>();
        line->parts().append({GisShapePoint(rawNumber(bytes, 0), rawNumber(bytes, 1)),
                              GisShapePoint(rawNumber(bytes, 2), rawNumber(bytes, 3))});
        shape = std::move(line);
    }
    shape->setId(static_cast<int>(size) * (data[0] % 2 ? -1 : 1));
    checkHitWriter(attributes, text, bytes, shape.get(), (data[0] & 8) == 0);

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue value = document.isArray() ? QJsonValue(document.array())
        : document.isObject()                    ? QJsonValue(document.object())
                                                 : QJsonValue();
    try {
        const QJsonArray array = checkedCoordinateArray(value, expectedCount);
        if (array.size() != expectedCount)
            std::abort();
        for (const QJsonValue& element : array) {
            if (!std::isfinite(element.toDouble()))
                std::abort();
        }
    } catch (const std::invalid_argument&) {
        // Wrong count or a non-finite coordinate.
    }
    return 0;
}
