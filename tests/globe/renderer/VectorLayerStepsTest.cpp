// The device-free steps of a vector layer's preparation: page rows, draping
// a vertex with its far end, capsules near the end of a mesh and range
// comparison.

#include "globe/renderer/VectorLayerSteps.h"

#include "globe/renderer/VectorCpuBudget.h"
#include "tests/globe/renderer/OverlayTestMeshes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Vantrel3D::SegmentRecord;

TEST(VectorLayerStepsTest, PageRowsAreFoundByTheirFirstVertex)
{
    const std::vector<VectorPageEntry> table{{0, 3072, QStringLiteral("a")}, {3072, 6, QStringLiteral("b")},
        {3078, 3000, QStringLiteral("c")}};
    struct Case {
        std::uint64_t vertex;
        std::size_t row;
    };
    for (const Case c : {Case{0, 0}, Case{3071, 0}, Case{3072, 1}, Case{3077, 1}, Case{3078, 2}, Case{6077, 2}}) {
        EXPECT_EQ(VectorLayerSteps::pageRow(table, c.vertex), c.row) << c.vertex;
    }
    for (const std::uint64_t outside : {std::uint64_t(6078), ~std::uint64_t(0)}) {
        try {
            VectorLayerSteps::pageRow(table, outside);
            ADD_FAILURE() << outside;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Invalid vertex offset");
        }
    }
    EXPECT_THROW(VectorLayerSteps::pageRow({}, 0), std::out_of_range);
    // A plan that does not start at 0 has no row for the first vertices.
    EXPECT_THROW(VectorLayerSteps::pageRow({{6, 6, QStringLiteral("late")}}, 3), std::out_of_range);
}

TEST(VectorLayerStepsTest, WithoutTerrainTilesAVertexAndItsFarEndStayAndTheJournalIsSpoiled)
{
    VectorDrape::Terrain terrain;
    terrain.enabled = false;
    VectorDrape drape(terrain);
    auto journal = VectorDrapeJournal::create([](std::uint64_t) { return std::make_shared<int>(0); });
    ASSERT_NE(journal, nullptr);
    VectorDrapeJournal* step = journal.get();
    const Vec3 origin{0.6, 0.8, 0.0};
    const SegmentRecord segment = overlaySegment({1e-5f, 2e-5f, 3e-5f}, {4e-5f, -1e-5f, 0.0f});
    for (const bool farEnd : {false, true}) {
        const VectorCpuPages::Vertex out
            = VectorLayerSteps::drapedVertex(drape, origin, segment.start, farEnd, step);
        EXPECT_NEAR(out.position[0], segment.start.position[0], 1e-9);
        EXPECT_NEAR(out.position[1], segment.start.position[1], 1e-9);
        EXPECT_NEAR(out.position[2], segment.start.position[2], 1e-9);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(out.offset[k], segment.start.offset[k], 1e-9) << farEnd;
        }
        EXPECT_EQ(out.kind, segment.start.kind);
        EXPECT_EQ(out.color, segment.start.color);
    }
    EXPECT_FALSE(journal->usable()) << "a vertex placed without terrain cannot be certified";
    EXPECT_TRUE(VectorLayerSteps::hasFarEnd(5));
    EXPECT_TRUE(VectorLayerSteps::hasFarEnd(-1));
    EXPECT_FALSE(VectorLayerSteps::hasFarEnd(3));
    EXPECT_FALSE(VectorLayerSteps::hasFarEnd(0));
}

TEST(VectorLayerStepsTest, ACapsuleNeedsSixVerticesLeftInTheMesh)
{
    const OverlayMesh mesh = capsuleOverlayMesh(2, true, smallSegment);
    auto budget = std::make_shared<VectorCpuBudget>();
    std::array<VectorCpuPages::Vertex, 6> corners;
    const SegmentRecord segment = smallSegment(0);
    for (std::size_t c = 0; c < 6; ++c) {
        corners[c] = segment.corner(c);
    }
    // Twelve vertices hold two capsules; in eleven only five are left
    // after the first.
    VectorCpuPages pages;
    pages.configurePages(mesh, false);
    VectorLayerSteps::appendCapsule(pages, corners, 12, budget, ~std::uint64_t(0));
    EXPECT_EQ(pages.preparedVertexCount(), 6u);
    try {
        VectorLayerSteps::appendCapsule(pages, corners, 11, budget, ~std::uint64_t(0));
        ADD_FAILURE() << "five vertices left";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Vector CPU capsule overflow");
    }
    EXPECT_EQ(pages.preparedVertexCount(), 6u) << "nothing of the refused capsule was appended";
    VectorLayerSteps::appendCapsule(pages, corners, 12, budget, ~std::uint64_t(0));
    EXPECT_EQ(pages.preparedVertexCount(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i) {
        const VectorCpuPages::Vertex v = pages.pages[0]->vertexAt(i);
        EXPECT_EQ(v.kind, SegmentRecord::cornerCodes[i % 6]);
    }
}

TEST(VectorLayerStepsTest, RangesCompareByteForByteAndMustLieInsideBothArrays)
{
    const OverlayMesh a = plainOverlayMesh(20);
    OverlayMesh b = plainOverlayMesh(30);
    EXPECT_TRUE(VectorLayerSteps::sameVertices(a.vertices, 0, b.vertices, 0, 20));
    EXPECT_TRUE(VectorLayerSteps::sameVertices(a.vertices, 0, b.vertices, 0, 0));
    EXPECT_FALSE(VectorLayerSteps::sameVertices(a.vertices, 0, b.vertices, 0, 21)) << "past the end of a";
    EXPECT_FALSE(VectorLayerSteps::sameVertices(a.vertices, 0, b.vertices, 1, 10)) << "shifted by one";
    EXPECT_FALSE(VectorLayerSteps::sameVertices(a.vertices, 21, b.vertices, 0, 0));
    // Both at 101 repeat positions and differ only in the colour byte.
    OverlayMesh c = plainOverlayMesh(20);
    c.vertices.mutableChunk(0).records[5].color[2] ^= 1;
    EXPECT_FALSE(VectorLayerSteps::sameVertices(a.vertices, 0, c.vertices, 0, 20));
    EXPECT_TRUE(VectorLayerSteps::sameVertices(a.vertices, 6, c.vertices, 6, 14));
}

} // namespace
