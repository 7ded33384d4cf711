#include "viewer3d/analyses/SolidSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::Geometry3D;
using Vantrel3D::Geometry3DKind;
using Vantrel3D::Vec3d;

// A closed tetrahedron, marked Solid.
Geometry3D solidSnapshotTetrahedron()
{
    return Geometry3D {Geometry3DKind::Solid, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}};
}

std::string solidSnapshotMessage(const Geometry3D& geometry)
{
    try {
        Vantrel3D::snapshotSolidGeometry3D(geometry, {});
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "accepted";
}

bool solidSnapshotSameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The coordinates as a correctly rounding reader sees them (strtod-like, as
// the worker's JSON reader). Qt's own reader cannot serve here: it keeps any
// integral double as an integer, so -0.0 comes back as 0.
std::vector<double> solidSnapshotCoordinates(const QByteArray& bytes)
{
    const qsizetype begin = bytes.indexOf("\"positions\":[") + 13;
    const qsizetype end = bytes.indexOf("],\"triangles\"");
    std::vector<double> out;
    const char* p = bytes.constData() + begin;
    const char* const last = bytes.constData() + end;
    while (p < last) {
        if (*p == '[' || *p == ']' || *p == ',') {
            ++p;
            continue;
        }
        double value = 0.0;
        const auto read = std::from_chars(p, last, value);
        if (read.ec != std::errc())
            return {};
        out.push_back(value);
        p = read.ptr;
    }
    return out;
}

} // namespace

TEST(SolidSnapshot, RefusalsInOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Geometry3D surface = solidSnapshotTetrahedron();
    surface.kind = Geometry3DKind::Surface;
    Geometry3D empty {Geometry3DKind::Solid, {}, {}};
    Geometry3D manyPositions = solidSnapshotTetrahedron();
    manyPositions.positions.resize(30001);
    Geometry3D allPositions = solidSnapshotTetrahedron();
    allPositions.positions.resize(30000);
    Geometry3D noTriangles {Geometry3DKind::Solid, {{0, 0, 0}}, {}};
    Geometry3D manyTriangles = solidSnapshotTetrahedron();
    manyTriangles.triangles.resize(10001, {0, 1, 2});
    Geometry3D allTriangles = solidSnapshotTetrahedron();
    allTriangles.triangles.resize(10000, {0, 1, 2});
    Geometry3D repeated = solidSnapshotTetrahedron();
    repeated.triangles[1] = {0, 0, 1};
    Geometry3D outside = solidSnapshotTetrahedron();
    outside.triangles[2] = {1, 2, 4};
    Geometry3D outsideAndRepeated = solidSnapshotTetrahedron();
    outsideAndRepeated.triangles[0] = {0, 0, 9};
    Geometry3D notANumber = solidSnapshotTetrahedron();
    notANumber.positions[3].y = nan;
    Geometry3D infinite = solidSnapshotTetrahedron();
    infinite.positions[0].z = -inf;
    Geometry3D nanAndBadIndex = notANumber;
    nanAndBadIndex.triangles[0] = {0, 1, 7};

    const char* positions = "Solid snapshot requires 1..30000 positions";
    const char* triangles = "Solid snapshot requires 1..10000 triangles";
    const char* index = "Solid triangle index outside positions";
    const char* nonFinite = "Non-finite solid coordinate";
    const struct {
        const char* name;
        const Geometry3D& geometry;
        const char* message;
    } rows[] = {
        {"closed surface", surface, "Exact solid query requires explicit Solid operands"},
        {"empty", empty, positions},
        {"30001 positions", manyPositions, positions},
        {"30000 positions", allPositions, "accepted"},
        {"no triangles", noTriangles, triangles},
        {"10001 triangles", manyTriangles, triangles},
        {"10000 triangles", allTriangles, "accepted"},
        {"[0, 0, 1]", repeated, "Repeated solid triangle index"},
        {"index = count", outside, index},
        {"index tested before repeat", outsideAndRepeated, index},
        {"NaN", notANumber, nonFinite},
        {"infinity", infinite, nonFinite},
        {"positions before triangles", nanAndBadIndex, nonFinite},
    };
    for (const auto& row : rows)
        EXPECT_EQ(solidSnapshotMessage(row.geometry), row.message) << row.name;
}

TEST(SolidSnapshot, BytesAreCompactAndRepeatable)
{
    Geometry3D geometry = solidSnapshotTetrahedron();
    geometry.positions.push_back({7.5, -2, 1e21}); // used by no triangle
    const QByteArray bytes = Vantrel3D::snapshotSolidGeometry3D(geometry, {});
    EXPECT_EQ(bytes.toStdString(),
        "{\"positions\":[[0,0,0],[1,0,0],[0,1,0],[0,0,1],[7.5,-2,1e+21]],"
        "\"triangles\":[[0,2,1],[0,1,3],[1,2,3],[0,3,2]]}");
    EXPECT_EQ(Vantrel3D::snapshotSolidGeometry3D(geometry, {}), bytes);
    EXPECT_TRUE(QJsonDocument::fromJson(bytes).isObject());
}

TEST(SolidSnapshot, AwkwardNumbersReadBackIdentically)
{
    const double values[] = {0.1 + 0.2, 1e-310, -0.0, 0.0, 5e-324, std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), 9007199254740993.0, 123456789012345678.0, 1e22, 2.5e-5, -1234.5};
    Geometry3D geometry = solidSnapshotTetrahedron();
    for (const double v : values)
        geometry.positions.push_back({v, -v, v * 0.5});
    const QByteArray bytes = Vantrel3D::snapshotSolidGeometry3D(geometry, {});
    EXPECT_TRUE(bytes.contains("[-0.0,0,-0.0]")) << "negative zero keeps its sign";
    EXPECT_TRUE(bytes.contains("[0.30000000000000004,")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("[1e-310,-1e-310,5e-311]")) << bytes.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(bytes).isObject());
    const std::vector<double> coordinates = solidSnapshotCoordinates(bytes);
    ASSERT_EQ(coordinates.size(), geometry.positions.size() * 3);
    for (std::size_t p = 0; p < geometry.positions.size(); ++p) {
        const Vec3d& v = geometry.positions[p];
        EXPECT_TRUE(solidSnapshotSameBits(coordinates[3 * p], v.x)) << p;
        EXPECT_TRUE(solidSnapshotSameBits(coordinates[3 * p + 1], v.y)) << p;
        EXPECT_TRUE(solidSnapshotSameBits(coordinates[3 * p + 2], v.z)) << p;
    }
}

TEST(SolidSnapshot, RandomSolidOfThirtyThousandPositionsReadsBackBitIdentical)
{
    std::mt19937_64 random(149);
    Geometry3D geometry {Geometry3DKind::Solid, {}, {{0, 1, 2}}};
    const auto randomDouble = [&random] {
        // Any finite bit pattern: subnormals, huge and tiny magnitudes, both signs.
        for (;;) {
            const std::uint64_t bits = random();
            double value = 0.0;
            std::memcpy(&value, &bits, sizeof value);
            if (std::isfinite(value))
                return value;
        }
    };
    for (int p = 0; p < 30000; ++p)
        geometry.positions.push_back({randomDouble(), randomDouble(), randomDouble()});
    int calls = 0;
    const QByteArray bytes = Vantrel3D::snapshotSolidGeometry3D(geometry, [&calls] { ++calls; });
    EXPECT_EQ(calls, 1 + 30000 + 1) << "on entry, per position, per triangle";
    const std::vector<double> coordinates = solidSnapshotCoordinates(bytes);
    ASSERT_EQ(coordinates.size(), 90000u);
    int different = 0;
    for (std::size_t p = 0; p < 30000; ++p) {
        const Vec3d& v = geometry.positions[p];
        different += !solidSnapshotSameBits(coordinates[3 * p], v.x) + !solidSnapshotSameBits(coordinates[3 * p + 1], v.y)
            + !solidSnapshotSameBits(coordinates[3 * p + 2], v.z);
    }
    EXPECT_EQ(different, 0);
    // Qt's reader agrees wherever it keeps doubles as doubles.
    const QJsonArray positions = QJsonDocument::fromJson(bytes).object().value("positions").toArray();
    ASSERT_EQ(positions.size(), 30000);
    EXPECT_TRUE(solidSnapshotSameBits(positions[29999].toArray()[2].toDouble(), geometry.positions[29999].z));
}

TEST(SolidSnapshot, CancelPassesThrough)
{
    int calls = 0;
    EXPECT_THROW(Vantrel3D::snapshotSolidGeometry3D(solidSnapshotTetrahedron(),
                     [&calls] {
                         if (++calls == 3)
                             throw std::logic_error("stop");
                     }),
        std::logic_error);
    EXPECT_EQ(calls, 3);
}
