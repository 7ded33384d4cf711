#include "viewer3d/scene/TerrainPacketBuilder.h"
#include "viewer3d/scene/TerrainSampleCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using Vantrel3D::buildTerrainPacket;
using Vantrel3D::faceNormal;
using Vantrel3D::terrainPacketBytes;
using Vantrel3D::TerrainVertex;

namespace {

// Every field distinct, so that a copy that changes more than the normal shows.
TerrainVertex packetBuilderVertex(int column, int row, float height)
{
    TerrainVertex v;
    v.position[0] = float(column);
    v.position[1] = height;
    v.position[2] = float(row);
    v.normal[0] = 0.5f;
    v.normal[1] = 0.25f;
    v.normal[2] = 0.125f;
    v.texcoord[0] = column * 0.01f;
    v.texcoord[1] = row * 0.02f;
    v.baseColor[0] = 0.1f;
    v.baseColor[1] = 0.2f + column;
    v.baseColor[2] = 0.3f + row;
    v.material = 1.0f;
    v.morphHeightUv[0] = height * 0.5f;
    v.morphHeightUv[1] = 7.0f;
    v.morphHeightUv[2] = 8.0f;
    v.morphNormal[0] = 0.0f;
    v.morphNormal[1] = 1.0f;
    v.morphNormal[2] = 0.0f;
    return v;
}

float packetBuilderHeight(int column, int row)
{
    return 10.0f + 3.0f * std::sin(column * 0.3f) + 2.0f * std::cos(row * 0.2f);
}

std::function<TerrainVertex(int, int)> packetBuilderLattice(std::function<float(int, int)> height = packetBuilderHeight)
{
    return [height](int column, int row) {
        const float h = height(column, row);
        if (!std::isfinite(h))
            return Vantrel3D::noDataTerrainVertex();
        return packetBuilderVertex(column, row, h);
    };
}

template <typename Call>
std::string packetBuilderError(const Call& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(TerrainPacketBuilder, PacketBytesCountLatticeAndSixVerticesPerCell)
{
    EXPECT_EQ(terrainPacketBytes(QRect(0, 0, 1, 1)), (4u + 6u) * 72u);
    EXPECT_EQ(terrainPacketBytes(QRect(5, 9, 64, 64)), 2073672u);
    EXPECT_EQ(terrainPacketBytes(QRect(0, 0, 64, 1)), (2u * 65u + 384u) * 72u);
    const QRect invalid[] = {QRect(), QRect(0, 0, 0, 5), QRect(0, 0, 5, 0), QRect(0, 0, 65, 1),
                             QRect(0, 0, 1, 65), QRect(QPoint(3, 3), QPoint(1, 1)),
                             QRect(QPoint(std::numeric_limits<int>::min(), 0), QPoint(std::numeric_limits<int>::max(), 3))};
    for (const QRect& packet : invalid) {
        EXPECT_EQ(packetBuilderError([&] { terrainPacketBytes(packet); }), "Invalid terrain packet dimensions")
            << packet.x() << "," << packet.y() << " " << packet.width() << "x" << packet.height();
    }
}

TEST(TerrainPacketBuilder, FaceNormalFollowsTheTriangleRule)
{
    const float a[3] = {0, 0, 0};
    const float b[3] = {0, 0, 1};
    const float c[3] = {1, 0, 0};
    float normal[3] = {9, 9, 9};
    ASSERT_TRUE(faceNormal(a, b, c, normal));
    EXPECT_FLOAT_EQ(normal[0], 0.0f);
    EXPECT_FLOAT_EQ(normal[1], 1.0f); // counter-clockwise seen from above: up
    EXPECT_FLOAT_EQ(normal[2], 0.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float p[3][3];
        const char* what;
    };
    const Case refused[] = {
        {{{nan, 0, 0}, {0, 0, 1}, {1, 0, 0}}, "NaN"},
        {{{0, 0, 0}, {0, inf, 1}, {1, 0, 0}}, "infinite"},
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, "collinear"},
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, "repeated corner"},
        {{{0, 0, 0}, {0, 0, 1e-11f}, {1e-11f, 0, 0}}, "cross product below 1e-20"},
    };
    for (const Case& r : refused) {
        float untouched[3] = {4, 5, 6};
        EXPECT_FALSE(faceNormal(r.p[0], r.p[1], r.p[2], untouched)) << r.what;
        EXPECT_EQ(untouched[0], 4.0f) << r.what;
        EXPECT_EQ(untouched[2], 6.0f) << r.what;
    }
    // Just above the limit still counts.
    const float small[3][3] = {{0, 0, 0}, {0, 0, 1e-9f}, {1e-9f, 0, 0}};
    EXPECT_TRUE(faceNormal(small[0], small[1], small[2], normal));
    EXPECT_NEAR(std::hypot(normal[0], normal[1], normal[2]), 1.0, 1e-6);
}

TEST(TerrainPacketBuilder, NoDataVertexHasTheFixedBytes)
{
    const TerrainVertex v = Vantrel3D::noDataTerrainVertex();
    for (float p : v.position)
        EXPECT_TRUE(std::isnan(p));
    const float rest[15] = {0, 0, 0, 0, 0, 0.7f, 0.7f, 0.7f, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&v) + 12, rest, sizeof rest), 0);
}

TEST(TerrainPacketBuilder, FlatShadingReplacesOnlyTheNormal)
{
    const auto vertexAt = packetBuilderLattice();
    const QRect packet(3, 2, 4, 3);
    const auto built = buildTerrainPacket(QSize(10, 8), packet, vertexAt, terrainPacketBytes(packet), {});
    EXPECT_EQ(built.window, packet);
    ASSERT_EQ(built.gridVertices.size(), 5u * 4u);
    for (int r = 0; r <= 3; ++r) {
        for (int c = 0; c <= 4; ++c) {
            const TerrainVertex expected = vertexAt(3 + c, 2 + r);
            EXPECT_EQ(std::memcmp(&built.gridVertices[std::size_t(r * 5 + c)], &expected, sizeof expected), 0);
        }
    }
    ASSERT_EQ(built.triangleVertices.size(), 6u * 4u * 3u);
    EXPECT_EQ(built.triangleVertices.capacity(), built.triangleVertices.size());
    // Cell order row by row; corners (NW, SW, NE) then (NE, SW, SE).
    std::size_t i = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int x = 3 + c;
            const int y = 2 + r;
            const int corners[2][3][2] = {{{x, y}, {x, y + 1}, {x + 1, y}}, {{x + 1, y}, {x, y + 1}, {x + 1, y + 1}}};
            for (const auto& triangle : corners) {
                const TerrainVertex p[3] = {vertexAt(triangle[0][0], triangle[0][1]),
                                            vertexAt(triangle[1][0], triangle[1][1]),
                                            vertexAt(triangle[2][0], triangle[2][1])};
                float normal[3];
                ASSERT_TRUE(faceNormal(p[0].position, p[1].position, p[2].position, normal));
                EXPECT_GT(normal[1], 0.0f);
                for (const TerrainVertex& corner : p) {
                    const TerrainVertex& got = built.triangleVertices[i++];
                    const char* g = reinterpret_cast<const char*>(&got);
                    const char* e = reinterpret_cast<const char*>(&corner);
                    EXPECT_EQ(std::memcmp(g, e, 12), 0) << i;
                    EXPECT_EQ(std::memcmp(g + 24, e + 24, 48), 0) << i;
                    EXPECT_EQ(std::memcmp(got.normal, normal, sizeof normal), 0) << i;
                }
            }
        }
    }
}

TEST(TerrainPacketBuilder, MissingHeightDropsExactlyTheTrianglesUsingIt)
{
    // 4 x 4 cells, 32 triangles; the diagonal runs from NE to SW, so a corner
    // point is used by one or two triangles and an inner point by six.
    struct Case {
        int column;
        int row;
        std::size_t triangles;
    };
    const Case cases[] = {{2, 2, 26}, {0, 0, 31}, {4, 0, 30}, {0, 4, 30}, {4, 4, 31}, {2, 0, 29}, {0, 2, 29}};
    for (const Case& k : cases) {
        const auto vertexAt = packetBuilderLattice([k](int column, int row) {
            return column == k.column && row == k.row ? std::numeric_limits<float>::quiet_NaN()
                                                      : packetBuilderHeight(column, row);
        });
        const auto built = buildTerrainPacket(QSize(5, 5), QRect(0, 0, 4, 4), vertexAt, 1u << 20, {});
        EXPECT_EQ(built.triangleVertices.size(), 3 * k.triangles) << k.column << "," << k.row;
        for (const TerrainVertex& v : built.triangleVertices)
            ASSERT_TRUE(std::isfinite(v.position[1]));
        // The lattice keeps the no-data vertex in its place.
        EXPECT_TRUE(std::isnan(built.gridVertices[std::size_t(k.row * 5 + k.column)].position[0]));
    }
}

TEST(TerrainPacketBuilder, CollinearHalfCellDropsOneTriangle)
{
    // NE moved onto the line from NW to SW: (NW, SW, NE) has no area, while
    // (NE, SW, SE) still does.
    const auto vertexAt = [](int column, int row) {
        TerrainVertex v = packetBuilderVertex(column, row, 1.0f);
        if (column == 1 && row == 0) {
            v.position[0] = 0.0f;
            v.position[2] = 0.5f;
        }
        return v;
    };
    const auto built = buildTerrainPacket(QSize(2, 2), QRect(0, 0, 1, 1), vertexAt, 1u << 20, {});
    ASSERT_EQ(built.triangleVertices.size(), 3u);
    EXPECT_EQ(built.triangleVertices[0].position[2], 0.5f); // the NE corner opens the kept triangle
    EXPECT_EQ(built.triangleVertices[2].position[0], 1.0f); // and SE closes it
}

TEST(TerrainPacketBuilder, KeepsWhatTheCountCounts)
{
    // Pseudo-random lattice with holes, flat patches and repeated points.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<TerrainVertex> lattice;
    const int w = 40;
    const int h = 33;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const std::uint32_t roll = next() % 20;
            TerrainVertex v = packetBuilderVertex(c, r, float(next() % 5) * 0.25f);
            if (roll == 0)
                v = Vantrel3D::noDataTerrainVertex();
            else if (roll == 1)
                v.position[0] = v.position[2] = 0.0f;
            else if (roll == 2)
                v.position[0] = std::numeric_limits<float>::infinity();
            lattice.push_back(v);
        }
    }
    const auto vertexAt = [&](int column, int row) { return lattice[std::size_t(row * w + column)]; };
    for (const QRect& packet : {QRect(0, 0, 39, 32), QRect(5, 7, 20, 11), QRect(38, 31, 1, 1)}) {
        const auto built = buildTerrainPacket(QSize(w, h), packet, vertexAt, 1u << 22, {});
        const auto count = Vantrel3D::countValidTerrainGridIndices(QSize(packet.width() + 1, packet.height() + 1),
                                                                   built.gridVertices, packet.width() + 1, {});
        EXPECT_EQ(std::int64_t(built.triangleVertices.size()), count);
    }
}

TEST(TerrainPacketBuilder, RefusesPacketsOutsideTheLatticeAndOverBudget)
{
    const auto vertexAt = packetBuilderLattice();
    // The bottom-right 64 x 64 packet of a 1001 x 1001 lattice fits exactly.
    const QRect corner(1001 - 65, 1001 - 65, 64, 64);
    const auto built = buildTerrainPacket(QSize(1001, 1001), corner, vertexAt, 2073672u, {});
    EXPECT_EQ(built.triangleVertices.size(), 6u * 64u * 64u);
    EXPECT_EQ(built.gridVertices.back().position[0], 1000.0f);
    EXPECT_EQ(built.gridVertices.back().position[2], 1000.0f);

    const std::string outside = "Terrain packet outside sample lattice";
    struct Case {
        QSize lattice;
        QRect packet;
        bool withFunction;
        std::uint64_t budget;
        std::string message;
    };
    const Case cases[] = {
        {QSize(1001, 1001), corner.translated(1, 0), true, 1u << 22, outside},
        {QSize(1001, 1001), corner.translated(0, 1), true, 1u << 22, outside},
        {QSize(1001, 1001), QRect(-1, 0, 2, 2), true, 1u << 22, outside},
        {QSize(1, 5), QRect(0, 0, 1, 1), true, 1u << 22, outside},
        {QSize(5, 5), QRect(0, 0, 1, 1), false, 1u << 22, outside},
        {QSize(1001, 1001), QRect(0, 0, 65, 64), true, 1u << 22, "Invalid terrain packet dimensions"},
        {QSize(1001, 1001), QRect(0, 0, 0, 0), true, 1u << 22, "Invalid terrain packet dimensions"},
        {QSize(1001, 1001), corner, true, 2073671u, "Terrain patch preparation budget exceeded"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packetBuilderError([&] {
                      buildTerrainPacket(c.lattice, c.packet, c.withFunction ? vertexAt : nullptr, c.budget, {});
                  }),
                  c.message)
            << c.packet.x() << "," << c.packet.y();
    }
}

TEST(TerrainPacketBuilder, CancellationIsTestedPerRowOfEachPass)
{
    const auto vertexAt = packetBuilderLattice();
    const QRect packet(0, 0, 6, 4);
    int calls = 0;
    buildTerrainPacket(QSize(7, 5), packet, vertexAt, 1u << 20, [&] { ++calls; });
    // Start, 5 lattice rows, 4 counted rows and the count's end, 4 cell rows, end.
    EXPECT_EQ(calls, 1 + 5 + 5 + 4 + 1);
    for (int stop = 1; stop <= calls; ++stop) {
        int seen = 0;
        EXPECT_EQ(packetBuilderError([&] {
                      buildTerrainPacket(QSize(7, 5), packet, vertexAt, 1u << 20, [&] {
                          if (++seen == stop)
                              throw std::runtime_error("stop");
                      });
                  }),
                  "stop")
            << stop;
    }
}
