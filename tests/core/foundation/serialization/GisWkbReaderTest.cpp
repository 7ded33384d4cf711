#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/GisWkbWriter.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cstring>
#include <functional>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Core::Serialization::Testing;
using Vantrel::Core::Serialization::Wkb::GisWkbReader;
using Vantrel::Core::Serialization::Wkb::GisWkbWriter;

namespace {

const QByteArray PointLittle = bytes({0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40});
const QByteArray PointBig = bytes({0x00, 0x00, 0x00, 0x00, 0x01, 0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

// Builds WKB by hand in either byte order.
class WkbBuilder {
public:
    WkbBuilder& header(bool bigEndian, std::uint32_t type)
    {
        m_big = bigEndian;
        m_bytes.append(static_cast<char>(bigEndian ? 0 : 1));
        return count(type);
    }
    WkbBuilder& count(std::uint32_t value)
    {
        char raw[4];
        if (m_big)
            qToBigEndian(value, raw);
        else
            qToLittleEndian(value, raw);
        m_bytes.append(raw, 4);
        return *this;
    }
    WkbBuilder& point(double x, double y) { return number(x).number(y); }
    WkbBuilder& points(const Coordinates& coordinates)
    {
        count(static_cast<std::uint32_t>(coordinates.size()));
        for (const auto& [x, y] : coordinates)
            point(x, y);
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    WkbBuilder& number(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        char raw[8];
        if (m_big)
            qToBigEndian(bits, raw);
        else
            qToLittleEndian(bits, raw);
        m_bytes.append(raw, 8);
        return *this;
    }

    QByteArray m_bytes;
    bool m_big = false;
};

const Coordinates Square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
const Coordinates Hole = {{1, 1}, {2, 1}, {2, 2}, {1, 1}};
} // namespace

TEST(GisWkbReaderTest, PointInBothByteOrders)
{
    for (const QByteArray& data : {PointLittle, PointBig, PointLittle + QByteArray("trailing"), PointBig + '\0'}) {
        const GisShapePoint point = GisWkbReader::readPoint(data);
        EXPECT_EQ(point.x(), 1);
        EXPECT_EQ(point.y(), 2);
        const auto shape = GisWkbReader::read(data);
        EXPECT_EQ(shape->shapeType(), GisShapeType::Point);
        EXPECT_EQ(partsOf(*shape), (PartCoordinates{{{1, 2}}}));
    }
}

TEST(GisWkbReaderTest, ReadsEveryGeometry)
{
    struct Case {
        const char* name;
        QByteArray data;
        GisShapeType type;
        PartCoordinates parts;
    };
    const Case cases[] = {
        {"empty linestring", WkbBuilder().header(false, 2).count(0).bytes(), GisShapeType::Polyline, {}},
        {"linestring big", WkbBuilder().header(true, 2).points({{1, 2}, {3, 4}}).bytes(), GisShapeType::Polyline,
         {{{1, 2}, {3, 4}}}},
        {"polygon rings of 5, 0 and 4",
         WkbBuilder().header(false, 3).count(3).points(Square).points({}).points(Hole).bytes(), GisShapeType::Polygon,
         {Square, Hole}},
        {"polygon without rings", WkbBuilder().header(true, 3).count(0).bytes(), GisShapeType::Polygon, {}},
        {"multilinestring mixed orders",
         WkbBuilder().header(true, 5).count(3).header(false, 2).points({{0, 0}, {1, 1}}).header(true, 2).points({})
             .header(true, 2).points({{5, 5}, {6, 7}}).bytes(),
         GisShapeType::Polyline, {{{0, 0}, {1, 1}}, {{5, 5}, {6, 7}}}},
        {"multipolygon mixed orders",
         WkbBuilder().header(false, 6).count(2).header(true, 3).count(2).points(Square).points(Hole)
             .header(false, 3).count(1).points(Hole).bytes(),
         GisShapeType::Polygon, {Square, Hole, Hole}},
        {"multipolygon without members", WkbBuilder().header(false, 6).count(0).bytes(), GisShapeType::Polygon, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shape = GisWkbReader::read(c.data);
        EXPECT_EQ(shape->shapeType(), c.type);
        EXPECT_EQ(shape->id(), 0);
        EXPECT_EQ(partsOf(*shape), c.parts);
    }
}

TEST(GisWkbReaderTest, FailuresCarryTheMessage)
{
    struct Case {
        const char* name;
        QByteArray data;
        const char* failure;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "invalid_argument: WKB data cannot be empty."},
        {"20 of 21 bytes", PointLittle.left(20), "runtime_error: Invalid WKB: unexpected end of data."},
        {"byte order 2", bytes({2, 1, 0, 0, 0}), "runtime_error: Invalid WKB byte order."},
        {"byte order 255", bytes({0xFF}), "runtime_error: Invalid WKB byte order."},
        {"ISO Z point", WkbBuilder().header(false, 1001).point(1, 2).bytes(),
         "runtime_error: Unsupported WKB geometry type."},
        {"ISO M polygon", WkbBuilder().header(false, 2003).count(0).bytes(),
         "runtime_error: Unsupported WKB geometry type."},
        {"ISO ZM line", WkbBuilder().header(true, 3002).count(0).bytes(), "runtime_error: Unsupported WKB geometry type."},
        {"EWKB SRID point", WkbBuilder().header(false, 0x20000001).count(4326).point(1, 2).bytes(),
         "runtime_error: Unsupported WKB geometry type."},
        {"EWKB Z point", WkbBuilder().header(true, 0x80000001).point(1, 2).bytes(),
         "runtime_error: Unsupported WKB geometry type."},
        {"code 0", WkbBuilder().header(false, 0).bytes(), "runtime_error: Unsupported WKB geometry type."},
        {"code 7", WkbBuilder().header(false, 7).count(0).bytes(), "runtime_error: Unsupported WKB geometry type."},
        {"multipoint", WkbBuilder().header(false, 4).count(0).bytes(), "runtime_error: MULTIPOINT WKB is not supported yet."},
        {"multilinestring with a point",
         WkbBuilder().header(false, 5).count(2).header(false, 2).points({{0, 0}, {1, 1}}).header(false, 1).point(1, 2)
             .bytes(),
         "runtime_error: Invalid MULTILINESTRING WKB child geometry."},
        {"multipolygon with a linestring",
         WkbBuilder().header(false, 6).count(1).header(true, 2).points({}).bytes(),
         "runtime_error: Invalid MULTIPOLYGON WKB child geometry."},
        {"member with bad byte order", WkbBuilder().header(false, 6).count(1).bytes() + bytes({7, 3, 0, 0, 0}),
         "runtime_error: Invalid WKB byte order."},
        {"point count 2^31 on 9 bytes", WkbBuilder().header(false, 2).count(0x80000000u).bytes(),
         "runtime_error: Invalid WKB: unexpected end of data."},
        {"point count 2^32-1", WkbBuilder().header(true, 2).count(0xFFFFFFFFu).point(1, 2).bytes(),
         "runtime_error: Invalid WKB: unexpected end of data."},
        {"ring count 2^32-1", WkbBuilder().header(false, 3).count(0xFFFFFFFFu).points({{1, 1}}).bytes(),
         "runtime_error: Invalid WKB: unexpected end of data."},
        {"member count 2^32-1", WkbBuilder().header(false, 6).count(0xFFFFFFFFu).header(false, 3).count(0).bytes(),
         "runtime_error: Invalid WKB: unexpected end of data."},
        {"huge member count, bad member first", WkbBuilder().header(false, 5).count(0xFFFFFFFFu).header(false, 3).bytes(),
         "runtime_error: Invalid MULTILINESTRING WKB child geometry."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { GisWkbReader::read(c.data); }), c.failure) << c.name;
}

TEST(GisWkbReaderTest, EveryTruncationFailsCleanly)
{
    Coordinates longRing;
    for (int i = 0; i < 40; ++i)
        longRing.append({i, i * 0.5});
    const QByteArray samples[] = {
        PointLittle,
        PointBig,
        WkbBuilder().header(true, 2).points({{1, 2}, {3, 4}, {5, 6}}).bytes(),
        WkbBuilder().header(false, 3).count(3).points(Square).points({}).points(longRing).bytes(),
        WkbBuilder().header(true, 5).count(2).header(false, 2).points({{0, 0}, {1, 1}}).header(true, 2)
            .points({{5, 5}, {6, 7}}).bytes(),
        WkbBuilder().header(false, 6).count(2).header(true, 3).count(2).points(Square).points(Hole)
            .header(false, 3).count(1).points(Hole).bytes(),
    };
    const std::function<void(const QByteArray&)> readers[] = {
        [](const QByteArray& d) { GisWkbReader::read(d); },
        [](const QByteArray& d) { GisWkbReader::readPoint(d); },
        [](const QByteArray& d) { GisWkbReader::readLineString(d); },
        [](const QByteArray& d) { GisWkbReader::readPolygon(d); },
        [](const QByteArray& d) { GisWkbReader::readMultiLineString(d); },
        [](const QByteArray& d) { GisWkbReader::readMultiPolygon(d); },
    };
    for (const QByteArray& sample : samples) {
        EXPECT_NO_THROW(GisWkbReader::read(sample));
        for (qsizetype length = 1; length < sample.size(); ++length) {
            // A copy of exactly this length, so the sanitizer sees any overread.
            const QByteArray cut(sample.constData(), length);
            EXPECT_EQ(failureOf([&] { GisWkbReader::read(cut); }),
                      "runtime_error: Invalid WKB: unexpected end of data.")
                << "length " << length;
            for (const auto& reader : readers)
                EXPECT_NE(failureOf([&] { reader(cut); }), "no exception") << "length " << length;
        }
    }
}

TEST(GisWkbReaderTest, TypedReadersCheckTheirCode)
{
    const QByteArray line = WkbBuilder().header(false, 2).points({{0, 0}, {1, 1}}).bytes();
    const QByteArray polygon = WkbBuilder().header(false, 3).count(1).points(Square).bytes();
    const QByteArray multiLine = WkbBuilder().header(false, 5).count(1).header(false, 2).points({{0, 0}, {1, 1}}).bytes();
    const QByteArray multiPolygon = WkbBuilder().header(false, 6).count(1).header(false, 3).count(1).points(Square).bytes();

    EXPECT_EQ(failureOf([&] { GisWkbReader::readPoint(line); }), "runtime_error: WKB geometry is not POINT.");
    EXPECT_EQ(failureOf([&] { GisWkbReader::readLineString(PointLittle); }),
              "runtime_error: WKB geometry is not LINESTRING.");
    EXPECT_EQ(failureOf([&] { GisWkbReader::readPolygon(multiPolygon); }), "runtime_error: WKB geometry is not POLYGON.");
    EXPECT_EQ(failureOf([&] { GisWkbReader::readMultiLineString(line); }),
              "runtime_error: WKB geometry is not MULTILINESTRING.");
    EXPECT_EQ(failureOf([&] { GisWkbReader::readMultiPolygon(polygon); }),
              "runtime_error: WKB geometry is not MULTIPOLYGON.");
    EXPECT_EQ(failureOf([&] { GisWkbReader::readPoint(WkbBuilder().header(false, 1001).point(1, 2).bytes()); }),
              "runtime_error: WKB geometry is not POINT.");
    // Typed readers have no separate test for empty input.
    EXPECT_EQ(failureOf([] { GisWkbReader::readPolygon(QByteArray()); }),
              "runtime_error: Invalid WKB: unexpected end of data.");

    EXPECT_EQ(coordinatesOf(GisWkbReader::readLineString(line).parts()), (PartCoordinates{{{0, 0}, {1, 1}}}));
    EXPECT_EQ(coordinatesOf(GisWkbReader::readPolygon(polygon).parts()), (PartCoordinates{Square}));
    EXPECT_EQ(coordinatesOf(GisWkbReader::readMultiLineString(multiLine).parts()), (PartCoordinates{{{0, 0}, {1, 1}}}));
    EXPECT_EQ(coordinatesOf(GisWkbReader::readMultiPolygon(multiPolygon).parts()), (PartCoordinates{Square}));
    EXPECT_EQ(failureOf([] {
                  GisWkbReader::readMultiPolygon(WkbBuilder().header(false, 6).count(1).header(false, 1).bytes());
              }),
              "runtime_error: Invalid MULTIPOLYGON WKB child geometry.");
}
