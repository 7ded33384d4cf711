#include "globe/vector/BudgetAdmission.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/cells/VectorSpatialMeshes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::SegmentRecord;
using Vantrel3D::GlobeRuntime::appendVectorSpatialPage;
using Vantrel3D::GlobeRuntime::budgetAdmission;
using Vantrel3D::GlobeRuntime::reusableVectorSpatialChunk;
using Vantrel3D::GlobeRuntime::vectorSpatialMeshes;
using Vantrel3D::GlobeRuntime::VectorRenderMesh;
using SpatialTestVertex = Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag>;
using SpatialTestArray = Vantrel3D::SharedVertexArray<SpatialTestVertex>;
using SpatialTestList = std::vector<std::shared_ptr<const VectorRenderMesh>>;

struct SpatialTestFeature {
    const char* featureKey = "";
    const char* spatialKey = ""; // empty: no spatial key
    std::uint32_t vertices = 0;
};

// A layer mesh whose vertex i sits at x = i, one record per feature in order.
std::shared_ptr<VectorRenderMesh> spatialTestMesh(const std::vector<SpatialTestFeature>& features,
    const std::shared_ptr<ResourceAdmissionBudget>& budget, const QString& meshKey = QStringLiteral("layer"))
{
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->meshKey = meshKey;
    mesh->origin = {1.0, 0.0, 0.0};
    mesh->style.packedColor = 0x11223344u;
    mesh->vertices = SpatialTestArray(budgetAdmission(budget));
    std::uint32_t first = 0;
    for (const SpatialTestFeature& feature : features) {
        for (std::uint32_t i = 0; i < feature.vertices; ++i) {
            SpatialTestVertex vertex;
            vertex.position = {static_cast<float>(first + i), 0.0f, 0.0f};
            mesh->vertices.appendVertex(vertex);
        }
        mesh->features.append(
            {first, feature.vertices, QStringLiteral("l"), QString::fromUtf8(feature.featureKey), false,
                QString::fromUtf8(feature.spatialKey)});
        first += feature.vertices;
    }
    mesh->primaryVertexCount = first;
    return mesh;
}

std::vector<std::uint64_t> spatialTestCounts(const SpatialTestList& chunks)
{
    std::vector<std::uint64_t> counts;
    for (const auto& chunk : chunks) {
        counts.push_back(chunk->vertices.vertexCount);
    }
    return counts;
}

TEST(VectorSpatialMeshesTest, MeshesThatCannotBeSplitFallBack)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        const QList<QString> allowed{QStringLiteral("a")};
        const auto keyless = spatialTestMesh({{"a", "c1", 6}}, budget, QString());
        const auto unkeyed = spatialTestMesh({{"a", "", 6}}, budget);
        const auto keyed = spatialTestMesh({{"a", "c1", 6}}, budget);
        struct Case {
            const char* name;
            std::shared_ptr<const VectorRenderMesh> mesh;
            std::uint64_t limit;
        };
        const Case cases[] = {{"no mesh key", keyless, 30}, {"no spatial keys", unkeyed, 30},
            {"limit 2", keyed, 2}, {"limit 0", keyed, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const SpatialTestList itself = vectorSpatialMeshes(c.mesh, c.limit, QStringLiteral("i"), false);
            ASSERT_EQ(itself.size(), 1u);
            EXPECT_EQ(itself.front().get(), c.mesh.get());
            EXPECT_TRUE(vectorSpatialMeshes(c.mesh, c.limit, QStringLiteral("i"), false, QString(), &allowed).empty());
        }
        EXPECT_TRUE(vectorSpatialMeshes(nullptr, 30, QStringLiteral("i"), false).empty());

        // Records that leave a gap, or do not cover the mesh.
        auto gap = std::make_shared<VectorRenderMesh>(*keyed);
        gap->features[0].firstVertex = 3;
        gap->features[0].vertexCount = 3;
        EXPECT_EQ(vectorSpatialMeshes(gap, 30, QStringLiteral("i"), false).front().get(), gap.get());
        auto labelled = std::make_shared<VectorRenderMesh>(*keyed);
        labelled->labelRecords.push_back({0, 3, QRectF(), QStringLiteral("x")});
        EXPECT_EQ(vectorSpatialMeshes(labelled, 30, QStringLiteral("i"), false).front().get(), labelled.get());
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorSpatialMeshesTest, ChunksHoldWholeTrianglesUpToTheLimit)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 24, nullptr);
    {
        const auto mesh = spatialTestMesh({{"a", "c1", 12}, {"b", "c1", 9}}, budget);
        const SpatialTestList chunks = vectorSpatialMeshes(mesh, 10, QStringLiteral("inst"), true);
        EXPECT_EQ(spatialTestCounts(chunks), (std::vector<std::uint64_t>{9, 9, 3}));
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const VectorRenderMesh& chunk = *chunks[i];
            EXPECT_EQ(chunk.meshKey, QStringLiteral("layer/instance/inst/spatial-mesh-v1/c1/%1").arg(i));
            EXPECT_TRUE(chunk.spatialChunk);
            EXPECT_TRUE(chunk.partial);
            EXPECT_EQ(chunk.groupKey, QStringLiteral("inst"));
            EXPECT_EQ(chunk.parentKey, QStringLiteral("layer"));
            EXPECT_EQ(chunk.origin.x, 1.0);
            EXPECT_EQ(chunk.style.packedColor, 0x11223344u);
            EXPECT_EQ(chunk.primaryVertexCount, chunk.vertices.vertexCount);
        }
        // The second chunk ends feature a and starts feature b.
        ASSERT_EQ(chunks[1]->features.size(), 2);
        EXPECT_EQ(chunks[1]->features[0].featureKey, QStringLiteral("a"));
        EXPECT_EQ(chunks[1]->features[0].vertexCount, 3u);
        EXPECT_EQ(chunks[1]->features[1].featureKey, QStringLiteral("b"));
        EXPECT_EQ(chunks[1]->features[1].firstVertex, 3u);
        EXPECT_EQ(chunks[1]->features[1].vertexCount, 6u);
        EXPECT_EQ(chunks[1]->vertices.vertexAt(3).position[0], 12.0f);

        const auto large = spatialTestMesh({{"big", "c7", 69999}}, budget);
        const SpatialTestList parts = vectorSpatialMeshes(large, 32766, QStringLiteral("inst"), false);
        EXPECT_EQ(spatialTestCounts(parts), (std::vector<std::uint64_t>{32766, 32766, 4467}));
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(parts[i]->meshKey.endsWith(QStringLiteral("/c7/%1").arg(i)));
        }
        EXPECT_EQ(parts[2]->vertices.vertexAt(4466).position[0], 69998.0f);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorSpatialMeshesTest, GroupsNeverMixAndFollowKeyOrder)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        const auto mesh = spatialTestMesh({{"a", "z", 6}, {"b", "m", 3}, {"c", "z", 3}, {"d", "m", 3}}, budget);
        const SpatialTestList chunks = vectorSpatialMeshes(mesh, 30, QStringLiteral("i"), false, QStringLiteral("p/"));
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0]->meshKey, QStringLiteral("layer/instance/i/spatial-mesh-v1/p/m/0"));
        EXPECT_EQ(chunks[1]->meshKey, QStringLiteral("layer/instance/i/spatial-mesh-v1/p/z/1"));
        EXPECT_EQ(spatialTestCounts(chunks), (std::vector<std::uint64_t>{6, 9}));
        for (const auto& feature : chunks[0]->features) {
            EXPECT_EQ(feature.spatialKey, QStringLiteral("m"));
        }
        // Group z views vertices 0..5 and 9..11 of the source.
        EXPECT_EQ(chunks[1]->vertices.vertexAt(6).position[0], 9.0f);

        const QList<QString> allowed{QStringLiteral("b"), QStringLiteral("c")};
        const SpatialTestList some = vectorSpatialMeshes(mesh, 30, QStringLiteral("i"), false, QString(), &allowed);
        EXPECT_EQ(spatialTestCounts(some), (std::vector<std::uint64_t>{3, 3}));
        EXPECT_EQ(some[1]->features[0].featureKey, QStringLiteral("c"));
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorSpatialMeshesTest, SplitViewsTheSourceBlocks)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 24, nullptr);
    {
        const auto mesh = spatialTestMesh({{"a", "c", 3000}, {"b", "d", 3000}}, budget);
        const std::uint64_t usedBefore = budget->state->used.load();
        const SpatialTestList chunks = vectorSpatialMeshes(mesh, 32766, QStringLiteral("i"), false);
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(budget->state->used.load(), usedBefore) << "no vertex storage was copied";
        std::set<const void*> sourceBlocks;
        for (const auto& chunk : mesh->vertices.chunks) {
            sourceBlocks.insert(chunk.block.get());
            EXPECT_TRUE(chunk.block->shared.load());
        }
        for (const auto& chunk : chunks) {
            for (const auto& entry : chunk->vertices.chunks) {
                EXPECT_TRUE(sourceBlocks.count(entry.block.get()) == 1);
            }
            EXPECT_TRUE(SpatialTestArray::sameVertices(chunk->vertices, 0, mesh->vertices,
                chunk == chunks[0] ? 0 : 3000, 3000));
        }
        // Consecutive ranges of one block extend one entry.
        EXPECT_EQ(chunks[0]->vertices.chunks.size(), mesh->vertices.chunkIndexForVertex(2999) + 1);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorSpatialMeshesTest, AppendPageChecksItsInputs)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        const auto first = spatialTestMesh({{"a", "c", 6}}, budget);
        const auto second = spatialTestMesh({{"b", "c", 3}, {"e", "d", 3}}, budget);
        SpatialTestList list;
        ASSERT_TRUE(appendVectorSpatialPage(list, first, 0, QStringLiteral("i"), true, 32766));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->meshKey, QStringLiteral("layer/instance/i/spatial-mesh-v1/page/0/c/0"));
        const SpatialTestList before = list;

        EXPECT_FALSE(appendVectorSpatialPage(list, second, -1, QStringLiteral("i"), true, 32766));
        EXPECT_FALSE(appendVectorSpatialPage(list, nullptr, 1, QStringLiteral("i"), true, 32766));
        EXPECT_FALSE(appendVectorSpatialPage(list, second, 1, QStringLiteral("other"), true, 32766));
        SpatialTestList withWhole{first};
        EXPECT_FALSE(appendVectorSpatialPage(withWhole, second, 1, QStringLiteral("i"), true, 32766));
        const auto unkeyed = spatialTestMesh({{"x", "", 3}}, budget);
        EXPECT_FALSE(appendVectorSpatialPage(list, unkeyed, 1, QStringLiteral("i"), true, 32766));
        EXPECT_EQ(list, before);

        ASSERT_TRUE(appendVectorSpatialPage(list, second, 1, QStringLiteral("i"), true, 32766));
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].get(), before[0].get());
        EXPECT_EQ(list[1]->meshKey, QStringLiteral("layer/instance/i/spatial-mesh-v1/page/1/c/0"));
        EXPECT_EQ(list[2]->meshKey, QStringLiteral("layer/instance/i/spatial-mesh-v1/page/1/d/1"));

        // An empty page only settles the partial flags.
        const auto empty = std::make_shared<VectorRenderMesh>();
        const SpatialTestList loaded = list;
        ASSERT_TRUE(appendVectorSpatialPage(list, empty, 2, QStringLiteral("i"), false, 32766));
        ASSERT_EQ(list.size(), 3u);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_FALSE(list[i]->partial);
            EXPECT_NE(list[i].get(), loaded[i].get());
            EXPECT_EQ(list[i]->meshKey, loaded[i]->meshKey);
            EXPECT_TRUE(loaded[i]->partial) << "published chunks are not changed";
        }
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorSpatialMeshesTest, ReuseNeedsEqualContent)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        const auto one = spatialTestMesh({{"a", "c", 6}, {"b", "c", 3}}, budget);
        const auto two = spatialTestMesh({{"a", "c", 6}, {"b", "c", 3}}, budget);
        const auto first = vectorSpatialMeshes(one, 30, QStringLiteral("i"), false);
        const auto again = vectorSpatialMeshes(two, 30, QStringLiteral("i"), false);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_TRUE(reusableVectorSpatialChunk(*first[0], *again[0]));
        EXPECT_FALSE(reusableVectorSpatialChunk(*one, *two)) << "only chunks are reused";

        auto changed = std::make_shared<VectorRenderMesh>(*two);
        SpatialTestVertex moved = changed->vertices.vertexAt(4);
        moved.position[1] = 0.5f;
        changed->vertices.mutableChunk(0).records[4] = moved;
        const auto differing = vectorSpatialMeshes(changed, 30, QStringLiteral("i"), false);
        EXPECT_FALSE(reusableVectorSpatialChunk(*first[0], *differing[0]));

        auto restyled = std::make_shared<VectorRenderMesh>(*again[0]);
        restyled->style.opacity = 0.5f;
        EXPECT_FALSE(reusableVectorSpatialChunk(*first[0], *restyled));
        auto nanStyle = std::make_shared<VectorRenderMesh>(*again[0]);
        nanStyle->style.opacity = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(reusableVectorSpatialChunk(*nanStyle, *nanStyle));
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorSpatialMeshesTest, AppendViewRejectsBadRanges)
{
    SpatialTestArray source;
    for (int i = 0; i < 5; ++i) {
        source.appendVertex(SpatialTestVertex{});
    }
    SpatialTestArray target;
    EXPECT_THROW(source.appendView(source, 0, 1), std::logic_error);
    try {
        target.appendView(source, 3, 3);
        ADD_FAILURE() << "no throw";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Shared view");
    }
    EXPECT_THROW(target.appendView(source, 6, 0), std::out_of_range);
    target.appendView(source, 5, 0);
    EXPECT_EQ(target.vertexCount, 0u);
    target.appendView(source, 1, 2);
    target.appendView(source, 3, 2);
    ASSERT_EQ(target.chunks.size(), 1);
    EXPECT_EQ(target.chunks[0].blockOffset, 1u);
    EXPECT_EQ(target.vertexCount, 4u);
}

// Six corners of one segment, as the segment expansion draws them.
void spatialTestAppendSegment(SpatialTestArray& array, float x)
{
    SpatialTestVertex start;
    start.position = {x, 0.0f, 0.0f};
    start.color = {1, 2, 3};
    start.offset = {0.0f, 0.0f, 1.0f};
    SpatialTestVertex end = start;
    end.position = {x + 1.0f, 1.0f, 0.0f};
    const SegmentRecord segment{start, end};
    for (std::size_t c = 0; c < 6; ++c) {
        array.appendVertex(segment.corner(c));
    }
}

TEST(VectorSpatialMeshesTest, CompactTurnsCornersIntoSegmentRecords)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 22, nullptr);
    {
        SpatialTestArray array(budgetAdmission(budget));
        for (int i = 0; i < 40; ++i) {
            spatialTestAppendSegment(array, static_cast<float>(i));
        }
        const SpatialTestArray copy = array; // shares the block: left alone
        array.compact({}, 0, 10);
        EXPECT_FALSE(array.chunks[0].block->segmentExpanded);

        std::vector<SpatialTestVertex> expected;
        for (std::uint64_t i = 0; i < array.vertexCount; ++i) {
            expected.push_back(array.vertexAt(i));
        }
        SpatialTestArray plain(budgetAdmission(budget));
        for (const SpatialTestVertex& vertex : expected) {
            plain.appendVertex(vertex);
        }
        plain.compact({}, 0, 10);
        const auto& block = *plain.chunks[0].block;
        EXPECT_TRUE(block.segmentExpanded);
        EXPECT_EQ(block.records.size(), 80u);
        EXPECT_EQ(plain.vertexCount, 240u);
        for (std::uint64_t i = 0; i < plain.vertexCount; ++i) {
            const SpatialTestVertex vertex = plain.vertexAt(i);
            ASSERT_EQ(std::memcmp(&vertex, &expected[i], sizeof(vertex)), 0) << i;
        }
        EXPECT_TRUE(SpatialTestArray::sameVertices(plain, 0, copy, 0, 240));
        EXPECT_TRUE(SpatialTestArray::sameVertices(copy, 6, plain, 6, 100));
        EXPECT_FALSE(SpatialTestArray::sameVertices(copy, 0, plain, 6, 100));
        EXPECT_FALSE(SpatialTestArray::sameVertices(copy, 200, plain, 0, 41));
        EXPECT_TRUE(SpatialTestArray::sameVertices(copy, 240, plain, 0, 0));
        EXPECT_EQ(budget->state->used.load(), (256u * 28 + 1024) + (80u * 28 + 1024))
            << "the compacted block's lease replaced its capacity lease";

        // A block that is not six-corner runs only drops its spare capacity.
        SpatialTestArray other(budgetAdmission(budget));
        for (int i = 0; i < 7; ++i) {
            other.appendVertex(SpatialTestVertex{});
        }
        other.compact({}, 0, 1);
        EXPECT_FALSE(other.chunks[0].block->segmentExpanded);
        EXPECT_EQ(other.chunks[0].block->records.capacity(), 7u);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorSpatialMeshesTest, CompactRefusalThrows)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    {
        SpatialTestArray array;
        for (int i = 0; i < 7; ++i) {
            array.appendVertex(SpatialTestVertex{});
        }
        const auto refuse = [](std::uint64_t) -> std::shared_ptr<void> { return {}; };
        try {
            array.compact(refuse, 0, 1);
            ADD_FAILURE() << "no throw";
        } catch (const Vantrel3D::VectorGeometryAdmissionError& error) {
            EXPECT_STREQ(error.what(), "Shared vector memory budget exhausted while allocating geometry.");
        }
        EXPECT_EQ(array.chunks[0].block->records.capacity(), 8u);
        array.compact(budgetAdmission(budget), 0, 1);
        EXPECT_EQ(array.chunks[0].block->records.capacity(), 7u);
        EXPECT_EQ(budget->state->used.load(), 8u * 28 + 1024 + 7u * 28);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

} // namespace
