#include "globe/renderer/VectorDrawChunks.h"

#include "globe/vector/VectorMeshInstances.h"
#include "viewer3d/geometry/Geometry3DIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel3D::SegmentRecord;
using Vertex = VectorDrawChunks::Vertex;
using Mesh = VectorDrawChunks::Mesh;
using Plane = VectorDrawChunks::Plane;

constexpr double kRadius = 6378137.0;

// A vertex at `metres` from the origin (1, 0, 0) along x.
Vertex vertexAt(double east, double north = 0.0, std::int8_t kind = 3)
{
    Vertex v;
    v.position = {0.0f, float(east / kRadius), float(north / kRadius)};
    v.kind = kind;
    return v;
}

std::array<Vertex, 6> capsule(double y0, double y1)
{
    SegmentRecord s{vertexAt(y0), vertexAt(y1)};
    std::array<Vertex, 6> corners;
    for (std::size_t c = 0; c < 6; ++c) {
        corners[c] = s.corner(c);
    }
    return corners;
}

const Vec3 kOrigin{1.0, 0.0, 0.0};

void expectChunks(const VectorDrawChunks& chunks, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& expected)
{
    ASSERT_EQ(chunks.chunks.size(), expected.size());
    ASSERT_EQ(chunks.chunkMin.size(), expected.size());
    ASSERT_EQ(chunks.chunkMax.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(chunks.chunks[i].firstVertex, expected[i].first) << i;
        EXPECT_EQ(chunks.chunks[i].vertexCount, expected[i].second) << i;
    }
}

TEST(VectorDrawChunksTest, VerticesFillChunksOf3072)
{
    VectorDrawChunks chunks;
    for (int i = 0; i < 3073; ++i) {
        chunks.addVertex(vertexAt(i), kOrigin, false);
    }
    expectChunks(chunks, {{0, 3072}, {3072, 1}});
    EXPECT_EQ(chunks.totalVertices, 3073u);
    EXPECT_NEAR(chunks.chunkMin[1][1], 3072.0, 1e-3);
    EXPECT_NEAR(chunks.boundsMax[1], 3072.0, 1e-3);
    EXPECT_NEAR(chunks.boundsMin[0], kRadius, 1e-6);

    chunks.addVertex(vertexAt(0), kOrigin, true);
    expectChunks(chunks, {{0, 3072}, {3072, 1}, {3073, 1}});
}

TEST(VectorDrawChunksTest, CapsulesAddEndpointsOrSplitCornerByCorner)
{
    VectorDrawChunks chunks;
    chunks.addCapsule(capsule(10.0, 20.0), kOrigin, false);
    expectChunks(chunks, {{0, 6}});
    EXPECT_NEAR(chunks.chunkMin[0][1], 10.0, 1e-3);
    EXPECT_NEAR(chunks.chunkMax[0][1], 20.0, 1e-3);
    EXPECT_DOUBLE_EQ(chunks.maxExtent, std::numbers::sqrt2);

    chunks.addCapsule(capsule(0.0, 1.0), kOrigin, true);
    expectChunks(chunks, {{0, 6}, {6, 6}});

    // 3069 vertices in the last chunk: three corners close it, three open the next.
    VectorDrawChunks split;
    for (int i = 0; i < 3069; ++i) {
        split.addVertex(vertexAt(0.0), kOrigin, false);
    }
    split.addCapsule(capsule(100.0, 200.0), kOrigin, false);
    expectChunks(split, {{0, 3072}, {3072, 3}});
    EXPECT_EQ(split.totalVertices, 3075u);
    EXPECT_NEAR(split.chunkMax[0][1], 200.0, 1e-3) << "corners 0 to 2 reach endpoint B";
    EXPECT_NEAR(split.chunkMin[1][1], 100.0, 1e-3) << "corner 4 is endpoint A";

    // A full last chunk: the capsule opens a new one whole.
    VectorDrawChunks full;
    for (int i = 0; i < 3072; ++i) {
        full.addVertex(vertexAt(0.0), kOrigin, false);
    }
    full.addCapsule(capsule(1.0, 2.0), kOrigin, false);
    expectChunks(full, {{0, 3072}, {3072, 6}});
}

TEST(VectorDrawChunksTest, ScreenExtentByKind)
{
    Vertex v = vertexAt(0.0, 0.0, 2);
    v.offset = {3.0f, 4.0f, 100.0f};
    EXPECT_DOUBLE_EQ(VectorDrawChunks::screenExtent(v), 5.0);
    for (std::int8_t kind : {1, -1, 3}) {
        v.kind = kind;
        EXPECT_EQ(VectorDrawChunks::screenExtent(v), 0.0) << int(kind);
    }
    for (std::int8_t kind : {5, -5, 6, -6}) {
        v.kind = kind;
        EXPECT_DOUBLE_EQ(VectorDrawChunks::screenExtent(v), std::numbers::sqrt2) << int(kind);
    }
    VectorDrawChunks chunks;
    v.kind = 2;
    chunks.addVertex(v, kOrigin, false);
    EXPECT_DOUBLE_EQ(chunks.maxExtent, 5.0);
    v.offset = {0.1f, 0.1f, 0.0f};
    chunks.addVertex(v, kOrigin, false);
    EXPECT_DOUBLE_EQ(chunks.maxExtent, 5.0) << "never lowered, never under 1";
}

TEST(VectorDrawChunksTest, MarginIsPixelSizeTimesHalfTheWidestSizePlusOne)
{
    const double distance = 10000.0;
    const int height = 1000;
    const double pixel = std::tan(std::numbers::pi / 8.0) * 2.0 * distance / height;
    EXPECT_NEAR(VectorDrawChunks::cullMargin(distance, 2.0f, 8.0f, 2.0, height, 1.0), pixel * 9.0 + 2.0, 1e-9);
    EXPECT_NEAR(VectorDrawChunks::cullMargin(distance, 8.0f, 2.0f, 1.0, height, 2.0), pixel * 10.0 + 2.0, 1e-9);
    EXPECT_NEAR(VectorDrawChunks::cullMargin(distance, 2.0f, 8.0f, 1.0, 0, 1.0),
        std::tan(std::numbers::pi / 8.0) * 2.0 * distance * 5.0 + 2.0, 1e-6)
        << "height under 1 counts as 1";
}

TEST(VectorDrawChunksTest, VisibleChunksCullBoxesByThePlanesWithTheMargin)
{
    // Three chunks along y at 0, 100 km and 1000 km; a point chunk first.
    VectorDrawChunks chunks;
    chunks.addVertex(vertexAt(0.0), kOrigin, true);
    chunks.addVertex(vertexAt(100000.0), kOrigin, true);
    chunks.addVertex(vertexAt(100010.0), kOrigin, false);
    chunks.addVertex(vertexAt(1000000.0), kOrigin, true);
    EXPECT_EQ(chunks.visibleChunks({}, kOrigin, 2.0f, 8.0f, 1.0, 1000), (std::vector<std::uint64_t>{0, 1, 2}))
        << "without an index every chunk";

    chunks.buildIndex(); // chunk 0 and 2 are single points
    ASSERT_NE(chunks.index, nullptr);
    EXPECT_EQ(chunks.index->size(), 3u);

    // Planes in Earth radii: y <= 0.05 (about 319 km) and five planes that
    // hold everything.
    const double c = 0.05;
    std::array<Plane, 6> planes{Plane{0.0, -1.0, 0.0, c}, Plane{1.0, 0.0, 0.0, 10.0}, Plane{-1.0, 0.0, 0.0, 10.0},
        Plane{0.0, 1.0, 0.0, 10.0}, Plane{0.0, 0.0, 1.0, 10.0}, Plane{0.0, 0.0, -1.0, 10.0}};
    const Vec3 camera{1.0, 0.0, 0.0};
    EXPECT_EQ(chunks.visibleChunks(planes, camera, 2.0f, 8.0f, 1.0, 100000), (std::vector<std::uint64_t>{0, 1}));

    // The margin brings the far chunk in: at height 1 one pixel spans the
    // whole distance.
    EXPECT_EQ(chunks.visibleChunks(planes, camera, 2.0f, 8.0f, 1.0, 1), (std::vector<std::uint64_t>{0, 1, 2}));
    planes[0][3] = -0.001; // y <= -6.4 km: nothing
    EXPECT_EQ(chunks.visibleChunks(planes, camera, 2.0f, 8.0f, 1.0, 100000), (std::vector<std::uint64_t>{}));
    planes[0] = Plane{0.0, 1.0, 0.0, -0.001};
    EXPECT_EQ(chunks.visibleChunks(planes, camera, 2.0f, 8.0f, 1.0, 100000), (std::vector<std::uint64_t>{1, 2}));
}

TEST(VectorDrawChunksTest, MeshEquivalence)
{
    Mesh base;
    base.spatialChunk = true;
    base.meshKey = QStringLiteral("roads");
    base.groupKey = QStringLiteral("g");
    base.parentKey = QStringLiteral("p");
    base.origin = kOrigin;
    for (int i = 0; i < 12; ++i) {
        base.vertices.appendVertex(vertexAt(i));
    }
    base.features.append(Mesh::FeatureRecord{0, 12, {}, QStringLiteral("1"), false, QStringLiteral("k")});
    EXPECT_TRUE(VectorDrawChunks::meshesEquivalent(base, base));

    struct Case {
        const char* name;
        std::function<void(Mesh&)> change;
        bool equivalent;
    };
    const Case cases[] = {
        {"copy", [](Mesh&) {}, true},
        {"not visible", [](Mesh& m) { m.spatialChunk = false; }, false},
        {"other id", [](Mesh& m) { m.meshKey = QStringLiteral("rivers"); }, false},
        {"second text", [](Mesh& m) { m.groupKey.clear(); }, false},
        {"third text", [](Mesh& m) { m.parentKey = QStringLiteral("q"); }, false},
        {"origin", [](Mesh& m) { m.origin.z = 1e-9; }, false},
        {"line width", [](Mesh& m) { m.style.lineWidth = 3.0f; }, false},
        {"point size", [](Mesh& m) { m.style.pointSize = 3.0f; }, false},
        {"alpha", [](Mesh& m) { m.style.opacity = 0.5f; }, false},
        {"first range", [](Mesh& m) { m.primaryVertexCount = 6; }, false},
        {"second range", [](Mesh& m) { m.secondaryVertexCount = 6; }, false},
        {"vertex storage", [](Mesh& m) {
             decltype(m.vertices) copy;
             for (std::uint64_t i = 0; i < m.vertices.vertexCount; ++i) {
                 copy.appendVertex(m.vertices.vertexAt(i));
             }
             m.vertices = copy;
         }, false},
        {"shared blocks", [](Mesh& m) {
             decltype(m.vertices) shared;
             shared.append(m.vertices);
             m.vertices = shared;
         }, true},
        {"range list", [](Mesh& m) { m.features = QList<Mesh::FeatureRecord>(m.features.cbegin(), m.features.cend()); }, false},
        {"auxiliary records", [](Mesh& m) { m.labelRecords.emplace_back(); }, false},
        {"further list", [](Mesh& m) { m.labelImages.emplace_back(); }, false},
    };
    for (const Case& c : cases) {
        Mesh other = base;
        c.change(other);
        EXPECT_EQ(VectorDrawChunks::meshesEquivalent(base, other), c.equivalent) << c.name;
        EXPECT_EQ(VectorDrawChunks::meshesEquivalent(other, base), c.equivalent) << c.name;
    }
    Mesh anonymous = base;
    anonymous.meshKey.clear();
    EXPECT_TRUE(VectorDrawChunks::meshesEquivalent(anonymous, anonymous)) << "the same object";
    const Mesh anonymousCopy = anonymous;
    EXPECT_FALSE(VectorDrawChunks::meshesEquivalent(anonymous, anonymousCopy)) << "an empty id matches nothing else";
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
