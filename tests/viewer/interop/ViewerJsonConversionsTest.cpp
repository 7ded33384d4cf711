#include "viewer/interop/InteropResults.h"
#include "viewer/interop/JsonNumberText.h"
#include "viewer/interop/ViewerJsonConversions.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/layers/layers/GisLayer.h"
#include "viewer/data/FeatureHitTestResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;

namespace {
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
} // namespace

TEST(ViewerJsonConversions, HitWithoutShapeAndExtentNulls)
{
    Vantrel::Viewer::FeatureSources::FeatureHitTestResult hit;
    hit.point = GisShapePoint(1.5, 2);
    EXPECT_EQ(compact(hitTestResultToJson(hit)),
              QStringLiteral("{\"attributes\":{},\"extent\":{},\"featureId\":-1,\"isProviderFeature\":false,"
                             "\"isValid\":false,\"layerIndex\":-1,\"layerName\":\"\",\"shapeId\":-1,\"shapeType\":0,"
                             "\"worldPoint\":{\"x\":1.5,\"y\":2}}"));
    EXPECT_EQ(compact(extentToJson(GisExtent())),
              QStringLiteral("{\"xMax\":null,\"xMin\":null,\"yMax\":null,\"yMin\":null}"));
    EXPECT_EQ(QJsonDocument(extentToJsonArray(GisExtent(1, 2, 3, 4))).toJson(QJsonDocument::Compact), "[1,2,3,4]");
}

TEST(ViewerJsonConversions, AttributesBothWays)
{
    const struct {
        const wchar_t* text;
        bool ok;
        int size;
    } cases[] = {{L"  ", true, 0}, {nullptr, true, 0}, {L"[]", false, 0}, {L"x", false, 0},
                 {L" {\"a\":7,\"b\":null,\"c\":\"t\"} ", true, 3}};
    for (const auto& c : cases) {
        bool ok = !c.ok;
        const auto map = parseAttributesJson(c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(map.size(), c.size);
    }
    const auto map = parseAttributesJson(L"{\"a\":7,\"b\":null,\"c\":true}", nullptr);
    EXPECT_EQ(map.value(QStringLiteral("a")).typeId(), QMetaType::Double);
    EXPECT_FALSE(map.value(QStringLiteral("b")).isValid());
    EXPECT_EQ(attributesToJson(map), QStringLiteral("{\"a\":7,\"b\":null,\"c\":true}"));
    EXPECT_EQ(attributesToJson({{QStringLiteral("n"), std::nan("")}}), QStringLiteral("{\"n\":null}"));
}

TEST(ViewerJsonConversions, WktAndCoordinateArrays)
{
    EXPECT_EQ(readSimpleWktShape(QStringLiteral("  point (1 2)"))->shapeType(),
              Vantrel::Core::Shapes::GisShapeType::Point);
    EXPECT_EQ(readSimpleWktShape(QStringLiteral("LINESTRING (0 0, 1 1)"))->shapeType(),
              Vantrel::Core::Shapes::GisShapeType::Polyline);
    EXPECT_EQ(readSimpleWktShape(QStringLiteral("POLYGON ((0 0, 1 0, 1 1, 0 0))"))->shapeType(),
              Vantrel::Core::Shapes::GisShapeType::Polygon);
    for (const char* text : {"GEOMETRYCOLLECTION (POINT (1 2))", "MULTIPOINT (1 2)", ""}) {
        try {
            readSimpleWktShape(QString::fromLatin1(text));
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Expected POINT, LINESTRING or POLYGON WKT");
        }
    }
    const struct {
        const char* json;
        int count;
        const char* message;
    } cases[] = {{"[1,2]", 2, nullptr},
                 {"[1,\"a\"]", 2, "Coordinates must be finite numbers"},
                 {"[1,\"a\",3]", 2, "Invalid coordinate count"},
                 {"{}", 0, nullptr},
                 {"{}", 1, "Invalid coordinate count"},
                 {"[null]", 1, "Coordinates must be finite numbers"}};
    for (const auto& c : cases) {
        const QJsonValue value = QJsonDocument::fromJson(QByteArray("{\"v\":") + c.json + "}").object().value(QStringLiteral("v"));
        try {
            checkedCoordinateArray(value, c.count);
            EXPECT_EQ(c.message, nullptr) << c.json;
        } catch (const std::invalid_argument& error) {
            ASSERT_NE(c.message, nullptr) << c.json;
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(InteropResults, CopyToCallerBufferCaps)
{
    const QString text = QStringLiteral("0123456789");
    wchar_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(copyToCallerBuffer(text, buffer, 4), 10);
    EXPECT_EQ(std::wstring(buffer), L"012");
    EXPECT_EQ(copyToCallerBuffer(text, buffer, 11), 10);
    EXPECT_EQ(std::wstring(buffer), L"0123456789");
    buffer[0] = L'#';
    EXPECT_EQ(copyToCallerBuffer(text, buffer, 0), 10);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(copyToCallerBuffer(text, nullptr, 8), 10);
    EXPECT_EQ(copyToCallerBuffer(QString(), buffer, 8), 0);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(addOwnedLayer(nullptr, nullptr), -1);
}

// Numbers are written as Qt's JSON writer writes them, on the quick path for
// coordinates with a few decimals and on the general one, across the edges
// between them.
TEST(ViewerJsonConversions, NumbersAsQtWritesThem)
{
    const auto qt = [](double value) {
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    const auto ours = [](double value) {
        QByteArray out;
        appendJsonNumber(out, value);
        return out;
    };
    std::vector<double> values = {0.1 + 0.2, 1e-6, 9.99999e-7, 1e-7, 0.000123, 1.5e-5, 1e15 - 0.5, 1e15 + 0.5,
                                  562949953421311.5, 562949953421312.5, 2.5, 0.5, 1.0 / 3.0, 2.0 / 3.0, 9.95,
                                  123456.7890123, 5e-324, 1.7976931348623157e308, 4503599627370495.5,
                                  9007199254740993.0, 1e21, 1.25e-300, 0.30000000000000004, 100.0 / 7.0};
    QRandomGenerator random(42);
    for (int i = 0; i < 20000; ++i) {
        // Coordinates as files hold them: a few to many decimals.
        const double raw = (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-7, 16));
        values.push_back(QByteArray::number(raw, 'f', random.bounded(0, 18)).toDouble());
        values.push_back(raw);
        // Any finite double at all.
        const double bits = std::bit_cast<double>(random.generate64());
        if (std::isfinite(bits))
            values.push_back(bits);
    }
    for (const double value : values) {
        ASSERT_EQ(ours(value), qt(value)) << QByteArray::number(value, 'g', 17).constData();
        ASSERT_EQ(ours(-value), qt(-value)) << QByteArray::number(-value, 'g', 17).constData();
    }
}
