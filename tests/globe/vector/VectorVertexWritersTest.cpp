#include "globe/vector/VectorVertexWriters.h"

#include "SharedBudgetsRestored.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "tests/support/ExceptionMessage.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Testing::exceptionMessage;
using VectorVertex = GlobeRenderVertex<GlobeVectorVertexTag>;

constexpr double degree = std::numbers::pi / 180.0;

class VectorVertexWritersTest : public SharedBudgetsRestored {
protected:
    VectorVertexWritersTest() { m_mesh.origin = unitVector(10.0, 20.0); }

    VectorDrawTarget target() { return VectorDrawTarget{m_mesh, m_pending}; }

    GreatCircleLineContext line(double step) { return GreatCircleLineContext{step, m_cancel, target()}; }

    // The vertex back in globe units.
    Vec3 absolute(const VectorVertex& vertex) const
    {
        return {vertex.position[0] + m_mesh.origin.x, vertex.position[1] + m_mesh.origin.y,
            vertex.position[2] + m_mesh.origin.z};
    }

    VectorRenderMesh m_mesh;
    VectorVertexArray m_pending;
    std::atomic<bool> m_cancel{false};
};

TEST_F(VectorVertexWritersTest, PointCornersAreOneTriangleOfKindTwo)
{
    auto drawTarget = target();
    const Vec3 position = unitVector(10.5, 20.5);
    appendPointCorners(drawTarget, position);
    ASSERT_EQ(m_pending.vertexCount, 3u);
    const std::array<std::array<float, 3>, 3> offsets{{{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}}};
    for (std::uint64_t i = 0; i < 3; ++i) {
        const VectorVertex vertex = m_pending.vertexAt(i);
        EXPECT_EQ(vertex.kind, 2);
        EXPECT_EQ(vertex.color, (std::array<std::uint8_t, 3>{64, 242, 194}));
        EXPECT_EQ(vertex.offset, offsets[i]);
        EXPECT_EQ(vertex.position[0], static_cast<float>(position.x - m_mesh.origin.x));
        EXPECT_EQ(vertex.position[1], static_cast<float>(position.y - m_mesh.origin.y));
        EXPECT_EQ(vertex.position[2], static_cast<float>(position.z - m_mesh.origin.z));
    }
}

TEST_F(VectorVertexWritersTest, KindMustBeAnExactSignedByte)
{
    auto drawTarget = target();
    for (const float kind : {2.5f, 128.0f, -129.0f, NAN}) {
        EXPECT_EQ(exceptionMessage<std::invalid_argument>(
                      [&] { appendPointVertex(drawTarget, Vec3{1, 0, 0}, Vec3{}, kind); }),
            "Primitive kind must be an exact signed byte");
    }
    appendPointVertex(drawTarget, Vec3{1, 0, 0}, Vec3{}, -128.0f);
    EXPECT_EQ(m_pending.vertexAt(0).kind, -128);
}

TEST_F(VectorVertexWritersTest, DrawingBudgetCountsMeshAndPendingVertices)
{
    // 651 shared copies of one 3072-vertex block: 1,999,872 vertices, cheaply.
    VectorVertexArray block;
    for (int i = 0; i < 3072; ++i) {
        block.appendVertex(VectorVertex{});
    }
    for (int i = 0; i < 651; ++i) {
        m_mesh.vertices.append(block);
    }
    auto drawTarget = target();
    for (int i = 0; i < 127; ++i) {
        appendPointVertex(drawTarget, Vec3{1, 0, 0}, Vec3{}, 0.0f);
    }
    ASSERT_EQ(m_mesh.vertices.vertexCount + m_pending.vertexCount, 1'999'999u);
    appendPointVertex(drawTarget, Vec3{1, 0, 0}, Vec3{}, 0.0f);
    EXPECT_EQ(exceptionMessage<VectorBudgetExceeded>([&] { appendPointVertex(drawTarget, Vec3{1, 0, 0}, Vec3{}, 0.0f); }),
        "The selected area exceeds the drawing geometry budget. Enable area loading or choose smaller bounds.");
    EXPECT_EQ(m_pending.vertexCount, 128u);
}

// Corners and ribbons that the budget cannot take whole still fill it vertex
// by vertex before they fail, as single vertices do.
TEST_F(VectorVertexWritersTest, CornersAndRibbonsFillTheBudgetBeforeFailing)
{
    VectorVertexArray block;
    for (int i = 0; i < 3072; ++i) {
        block.appendVertex(VectorVertex{});
    }
    for (int i = 0; i < 651; ++i) {
        m_mesh.vertices.append(block); // 1,999,872 vertices
    }
    const std::string full
        = "The selected area exceeds the drawing geometry budget. Enable area loading or choose smaller bounds.";
    const struct {
        const char* name;
        std::uint64_t room;
        bool ribbon;
    } cases[] = {{"corners, room for two", 2, false}, {"ribbon, room for four", 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pending = VectorVertexArray();
        auto drawTarget = target();
        while (m_mesh.vertices.vertexCount + m_pending.vertexCount < VectorDrawTarget::vertexBudget - c.room) {
            appendPointVertex(drawTarget, Vec3{1, 0, 0}, Vec3{}, 0.0f);
        }
        const std::uint64_t before = m_pending.vertexCount;
        auto context = line(0.02);
        EXPECT_EQ(exceptionMessage<VectorBudgetExceeded>([&] {
            if (c.ribbon) {
                appendGreatCircleSegment(context, unitVector(10.0, 20.0), unitVector(10.5, 20.0));
            } else {
                appendPointCorners(drawTarget, unitVector(10.5, 20.5));
            }
        }),
            full);
        ASSERT_EQ(m_pending.vertexCount, before + c.room);
        for (std::uint64_t i = 0; i < c.room; ++i) {
            EXPECT_EQ(m_pending.vertexAt(before + i).kind, c.ribbon ? SegmentRecord::cornerCodes[i] : 2);
        }
    }
}

TEST_F(VectorVertexWritersTest, CoincidentPointsAppendNothing)
{
    auto context = line(0.02);
    const Vec3 p = unitVector(10.0, 20.0);
    EXPECT_FALSE(appendGreatCircleSegment(context, p, p));
    const Vec3 q{p.x + 1e-16, p.y, p.z};
    EXPECT_FALSE(appendGreatCircleSegment(context, p, q));
    EXPECT_EQ(m_pending.vertexCount, 0u);
}

// Arcs just shorter and just longer than a step, at steps where a cheaper
// test may decide one step: as many sub-segments as the arc cosine asks for.
TEST_F(VectorVertexWritersTest, ArcsAroundOneStepTakeTheStepsOfTheirArcCosine)
{
    for (const double step : {0.00005, 0.0001, 0.001, 0.02, 0.5, 1.0, 2.0}) {
        for (const double ratio : {0.5, 0.9999, 0.99995, 1.0, 1.00001, 1.5}) {
            const Vec3 from = unitVector(10.0, 20.0);
            const double length = step * ratio;
            const Vec3 to{std::cos(length) * from.x - std::sin(length) * from.y,
                std::sin(length) * from.x + std::cos(length) * from.y, from.z};
            const double angle = std::acos(std::clamp(from.x * to.x + from.y * to.y + from.z * to.z, -1.0, 1.0));
            if (angle > 3.13) {
                continue;
            }
            m_pending = VectorVertexArray();
            auto context = line(step);
            ASSERT_TRUE(appendGreatCircleSegment(context, from, to)) << step << " " << ratio;
            const auto steps = static_cast<std::uint64_t>(std::max(1.0, std::ceil(angle / step)));
            EXPECT_EQ(m_pending.vertexCount, 6 * steps) << step << " " << ratio;
        }
    }
}

TEST_F(VectorVertexWritersTest, RibbonOfAQuarterCircleFollowsTheGreatCircle)
{
    m_mesh.origin = unitVector(45.0, 0.0);
    auto context = line(0.02);
    const double lon1 = 0.0, lat1 = 0.0, lon2 = 90.0, lat2 = 0.0;
    ASSERT_TRUE(appendGreatCircleSegment(context, unitVector(lon1, lat1), unitVector(lon2, lat2)));
    ASSERT_EQ(m_pending.vertexCount, 474u); // ceil(pi / 2 / 0.02) = 79 sub-segments

    // Every vertex is where GeographicLib's great circle on the unit sphere
    // is at the same distance from the start.
    const GeographicLib::Geodesic sphere(1.0, 0.0);
    const GeographicLib::GeodesicLine circle = sphere.InverseLine(lat1, lon1, lat2, lon2);
    for (std::uint64_t i = 0; i < m_pending.vertexCount; ++i) {
        const VectorVertex vertex = m_pending.vertexAt(i);
        EXPECT_EQ(vertex.kind, SegmentRecord::cornerCodes[i % 6]);
        const Vec3 v = absolute(vertex);
        const double lat = std::asin(std::clamp(v.z / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), -1.0, 1.0));
        const double lon = std::atan2(v.y, v.x);
        double distance = 0.0;
        sphere.Inverse(lat1, lon1, lat / degree, lon / degree, distance);
        double expectedLat = 0.0;
        double expectedLon = 0.0;
        circle.Position(distance, expectedLat, expectedLon);
        const Vec3 expected = unitVector(expectedLon, expectedLat);
        EXPECT_NEAR(v.x, expected.x, 1e-6);
        EXPECT_NEAR(v.y, expected.y, 1e-6);
        EXPECT_NEAR(v.z, expected.z, 1e-6);
    }
    // Corners of the end sit at Q pointing back to P, the others at P.
    const VectorVertex start = m_pending.vertexAt(0);
    const VectorVertex end = m_pending.vertexAt(2);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_FLOAT_EQ(start.position[axis] + start.offset[axis], end.position[axis]);
        EXPECT_FLOAT_EQ(end.position[axis] + end.offset[axis], start.position[axis]);
    }
}

// A ribbon written as segment records draws, byte for byte, the six corners
// per segment that the vertex-by-vertex writer (used where the budget is
// near) gives, before and after the array is sealed, across full blocks.
TEST_F(VectorVertexWritersTest, SegmentRecordsDrawTheCornersWrittenOneByOne)
{
    VectorRenderMesh byVertex;
    byVertex.origin = m_mesh.origin;
    // The mesh's own array as the pending one: no room is known, so every corner is checked and written alone.
    GreatCircleLineContext oneByOne{0.00005, m_cancel, VectorDrawTarget{byVertex, byVertex.vertices}};
    auto records = line(0.00005);
    const Vec3 ring[] = {unitVector(10.0, 20.0), unitVector(10.9, 20.2), unitVector(10.4, 21.0)};
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(appendGreatCircleSegment(records, ring[k], ring[(k + 1) % 3]));
        ASSERT_TRUE(appendGreatCircleSegment(oneByOne, ring[k], ring[(k + 1) % 3]));
    }
    ASSERT_GT(m_pending.vertexCount, VectorVertexArray::maxBlockVertices);
    ASSERT_EQ(m_pending.vertexCount, byVertex.vertices.vertexCount);
    ASSERT_TRUE(m_pending.chunks[0].block->segmentExpanded);
    EXPECT_FALSE(byVertex.vertices.chunks[0].block->segmentExpanded);
    EXPECT_TRUE(VectorVertexArray::sameVertices(m_pending, 0, byVertex.vertices, 0, m_pending.vertexCount));
    m_pending.compact({}, 0, m_pending.chunks.size());
    byVertex.vertices.compact({}, 0, byVertex.vertices.chunks.size());
    EXPECT_TRUE(VectorVertexArray::sameVertices(m_pending, 0, byVertex.vertices, 0, m_pending.vertexCount));
    ASSERT_EQ(m_pending.chunks.size(), byVertex.vertices.chunks.size());
    for (qsizetype i = 0; i < m_pending.chunks.size(); ++i) {
        const auto& a = m_pending.chunks[i].block->records;
        const auto& b = byVertex.vertices.chunks[i].block->records;
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(VectorVertex)), 0);
        EXPECT_EQ(m_pending.chunks[i].block->records.capacity(), m_pending.chunks[i].block->records.size());
    }
}

TEST_F(VectorVertexWritersTest, SegmentFailures)
{
    auto context = line(0.02);
    EXPECT_EQ(exceptionMessage<std::runtime_error>(
                  [&] { appendGreatCircleSegment(context, unitVector(0.0, 0.0), unitVector(179.5, 0.0)); }),
        "The line between antipodal points is ambiguous.");
    EXPECT_EQ(m_pending.vertexCount, 0u);

    m_cancel = true;
    EXPECT_EQ(exceptionMessage<std::runtime_error>(
                  [&] { appendGreatCircleSegment(context, unitVector(0.0, 0.0), unitVector(1.0, 0.0)); }),
        "Operation cancelled.");
    m_cancel = false;

    for (const double step : {0.0, -1.0, double(NAN)}) {
        auto bad = line(step);
        EXPECT_THROW(appendGreatCircleSegment(bad, unitVector(0.0, 0.0), unitVector(1.0, 0.0)), std::invalid_argument);
    }
    // Far more sub-segments than the drawing budget holds fail before any work.
    auto tiny = line(1e-300);
    EXPECT_THROW(appendGreatCircleSegment(tiny, unitVector(0.0, 0.0), unitVector(1.0, 0.0)), VectorBudgetExceeded);
    EXPECT_EQ(m_pending.vertexCount, 0u);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
