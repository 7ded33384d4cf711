#include "viewer3d/scene/DemandableVertexRelease.h"

#include "viewer3d/scene/Feature.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainDemandSource.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainVectorSource.h"
#include "viewer3d/scene/VisibilityIndex.h"
#include "viewer3d/scene/VectorSourceCurrent.h"
#include "support/viewer3d/viewport/SceneInstallationProject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Vantrel3D::TerrainDemandPayload;
using Vantrel3D::TerrainDemandSource;
using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainFallbackEntry;
using Vantrel3D::TerrainFallbackPlan;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainPacketDemand;
using Vantrel3D::TerrainVertex;

// The loaded scene's own demand source, with one answer that can be spoilt.
class ReleaseTestSource : public TerrainDemandSource {
public:
    explicit ReleaseTestSource(std::shared_ptr<TerrainDemandSource> inner)
        : m_inner(std::move(inner))
    {
    }

    bool accepts(const TerrainPacketDemand& demand) const override
    {
        asked.push_back(demand);
        if (matches(demand) && spoil == Spoil::Refuse)
            return false;
        if (matches(demand) && spoil == Spoil::Throw)
            throw std::runtime_error("source failed");
        return m_inner->accepts(demand);
    }

    std::uint64_t estimatedBytes(const TerrainPacketDemand& demand) const override
    {
        if (matches(demand) && spoil == Spoil::ShortEstimate)
            return std::uint64_t(demand.count) * sizeof(TerrainVertex) - 1;
        return m_inner->estimatedBytes(demand);
    }

    TerrainDemandPayload read(const TerrainDemandTicket& ticket, std::uint64_t budgetBytes) const override
    {
        return m_inner->read(ticket, budgetBytes);
    }

    enum class Spoil { None, Refuse, ShortEstimate, Throw };
    Spoil spoil = Spoil::None;
    std::int32_t spoiltNode = -1;
    std::uint32_t spoiltKind = 0;
    mutable std::vector<TerrainPacketDemand> asked;

private:
    bool matches(const TerrainPacketDemand& demand) const
    {
        return demand.nodeIndex == spoiltNode && demand.kind == spoiltKind;
    }

    std::shared_ptr<TerrainDemandSource> m_inner;
};

// One loaded project shared by the tests; each works on its own copy.
class DemandableVertexReleaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_project = std::make_unique<Vantrel3D::Testing::SceneInstallationProject>();
        ASSERT_TRUE(s_project->isValid());
        ASSERT_TRUE(s_project->write(41, 33));
        QString error;
        auto loaded = s_project->load(error);
        ASSERT_NE(loaded, nullptr) << error.toStdString();
        s_mesh = std::make_unique<TerrainMesh>(Vantrel3D::LoadedSceneAccess::take(std::move(loaded)));
    }

    static void TearDownTestSuite()
    {
        s_mesh.reset();
        s_project.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_mesh);
        mesh = *s_mesh;
        source = std::make_shared<ReleaseTestSource>(mesh.demandSource);
        mesh.demandSource = source;
    }

    std::int32_t firstLeaf() const
    {
        for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
            if (!mesh.lodNodes[i].hasChildren)
                return std::int32_t(i);
        }
        return -1;
    }

    std::size_t leafCount() const
    {
        std::size_t leaves = 0;
        for (const Vantrel3D::TerrainLodNode& node : mesh.lodNodes)
            leaves += node.hasChildren ? 0 : 1;
        return leaves;
    }

    static std::unique_ptr<Vantrel3D::Testing::SceneInstallationProject> s_project;
    static std::unique_ptr<TerrainMesh> s_mesh;
    TerrainMesh mesh;
    std::shared_ptr<ReleaseTestSource> source;
};

std::unique_ptr<Vantrel3D::Testing::SceneInstallationProject> DemandableVertexReleaseTest::s_project;
std::unique_ptr<TerrainMesh> DemandableVertexReleaseTest::s_mesh;

TEST_F(DemandableVertexReleaseTest, LoadedSceneGivesBackBothArrays)
{
    ASSERT_GT(mesh.roadVertexCount + mesh.buildingVertexCount, 0u);
    ASSERT_GT(mesh.lodSourceVertexBytes, 0u);
    ASSERT_GT(leafCount(), 1u);
    ASSERT_TRUE(Vantrel3D::vectorSourceCurrent(mesh));
    ASSERT_TRUE(Vantrel3D::retainedSourceCurrent(mesh));
    ASSERT_TRUE(Vantrel3D::fallbackPlanCoversMesh(mesh));
    const std::size_t vertexCount = mesh.vertices.size();
    const std::size_t lodCount = mesh.lodVertices.size();
    const std::uint64_t vertexBytes = std::uint64_t(mesh.vertices.capacity()) * 72;
    const std::uint64_t lodBytes = std::uint64_t(mesh.lodVertices.capacity()) * 72;

    // Not before the vertex array is gone.
    EXPECT_EQ(Vantrel3D::releaseDemandableLodVertices(mesh), 0u);
    EXPECT_EQ(mesh.lodVertices.size(), lodCount);
    EXPECT_FALSE(mesh.lodResidentCount);

    source->asked.clear();
    EXPECT_EQ(Vantrel3D::releaseDemandableBaseVertices(mesh), vertexBytes);
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_EQ(mesh.vertices.capacity(), 0u);
    ASSERT_TRUE(mesh.residentCount);
    EXPECT_EQ(*mesh.residentCount, vertexCount);
    // One ticket per leaf, for its full-detail range.
    ASSERT_EQ(source->asked.size(), leafCount());
    for (const TerrainPacketDemand& demand : source->asked) {
        const Vantrel3D::TerrainLodNode& node = mesh.lodNodes[std::size_t(demand.nodeIndex)];
        EXPECT_FALSE(node.hasChildren);
        EXPECT_EQ(demand.identity, mesh.revision);
        EXPECT_EQ(demand.kind, 0u);
        EXPECT_EQ(demand.rect, node.window);
        EXPECT_EQ(demand.first, node.firstVertex);
        EXPECT_EQ(demand.count, node.vertexCount);
    }
    // The retained records stay current without the array.
    EXPECT_TRUE(Vantrel3D::vectorSourceAvailable(mesh));
    EXPECT_TRUE(Vantrel3D::fallbackPlanCoversMesh(mesh));
    EXPECT_TRUE(Vantrel3D::currentVisibilityIndex(mesh));
    EXPECT_EQ(Vantrel3D::releaseDemandableBaseVertices(mesh), 0u);

    source->asked.clear();
    EXPECT_EQ(Vantrel3D::releaseDemandableLodVertices(mesh), lodBytes);
    EXPECT_TRUE(mesh.lodVertices.empty());
    ASSERT_TRUE(mesh.lodResidentCount);
    EXPECT_EQ(*mesh.lodResidentCount, lodCount);
    EXPECT_TRUE(Vantrel3D::currentVisibilityIndex(mesh));
    ASSERT_FALSE(source->asked.empty());
    for (const TerrainPacketDemand& demand : source->asked) {
        const Vantrel3D::TerrainLodNode& node = mesh.lodNodes[std::size_t(demand.nodeIndex)];
        ASSERT_TRUE(demand.kind == 1 || demand.kind == 2);
        EXPECT_EQ(demand.first, demand.kind == 2 ? node.coarseFirst : node.morphFirst);
        EXPECT_EQ(demand.count, demand.kind == 2 ? node.coarseCount : node.morphCount);
        EXPECT_NE(demand.count, 0u);
    }
    EXPECT_EQ(Vantrel3D::releaseDemandableLodVertices(mesh), 0u);
}

TEST_F(DemandableVertexReleaseTest, BaseReleaseRefusals)
{
    struct Case {
        const char* name;
        std::function<void(TerrainMesh&, ReleaseTestSource&)> spoil;
    };
    const Case cases[] = {
        {"no current vector source",
         [](TerrainMesh& m, ReleaseTestSource&) { m.vectorSource.reset(); }},
        {"vector source of another revision",
         [](TerrainMesh& m, ReleaseTestSource&) {
             auto copy = std::make_shared<Vantrel3D::TerrainVectorSource>(*m.vectorSource);
             copy->revision += 1;
             m.vectorSource = copy;
         }},
        {"revision 0", [](TerrainMesh& m, ReleaseTestSource&) { m.revision = 0; }},
        {"no recorded vertex count", [](TerrainMesh& m, ReleaseTestSource&) { m.residentCount.reset(); }},
        {"array larger than the counts",
         [](TerrainMesh& m, ReleaseTestSource&) { m.vertices.push_back(TerrainVertex()); }},
        {"no demand source", [](TerrainMesh& m, ReleaseTestSource&) { m.demandSource.reset(); }},
        {"stale query structure", [](TerrainMesh& m, ReleaseTestSource&) { m.clearanceRevision += 1; }},
        {"no visibility index", [](TerrainMesh& m, ReleaseTestSource&) { m.visibilityIndex.reset(); }},
        {"no independent fallback vertices", [](TerrainMesh& m, ReleaseTestSource&) { m.fallbackVertices.reset(); }},
        {"draw range inside the terrain",
         [](TerrainMesh& m, ReleaseTestSource&) { m.featureRanges.front().firstVertex = 0; }},
        {"leaf without a base range",
         [](TerrainMesh& m, ReleaseTestSource&) {
             for (auto& node : m.lodNodes) {
                 if (!node.hasChildren) {
                     node.vertexCount = 0;
                     break;
                 }
             }
         }},
        {"source refuses one leaf",
         [](TerrainMesh&, ReleaseTestSource& s) { s.spoil = ReleaseTestSource::Spoil::Refuse; }},
        {"source estimates one byte short",
         [](TerrainMesh&, ReleaseTestSource& s) { s.spoil = ReleaseTestSource::Spoil::ShortEstimate; }},
        {"source throws", [](TerrainMesh&, ReleaseTestSource& s) { s.spoil = ReleaseTestSource::Spoil::Throw; }},
        {"no leaf at all", [](TerrainMesh& m, ReleaseTestSource&) { m.lodNodes.clear(); }},
    };
    ASSERT_FALSE(mesh.featureRanges.empty());
    const TerrainMesh pristine = mesh;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh = pristine;
        source = std::make_shared<ReleaseTestSource>(s_mesh->demandSource);
        // The last leaf, so that the earlier ones were asked first.
        for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
            if (!mesh.lodNodes[i].hasChildren)
                source->spoiltNode = std::int32_t(i);
        }
        mesh.demandSource = source;
        c.spoil(mesh, *source);
        const std::size_t before = mesh.vertices.size();
        const TerrainVertex* storage = mesh.vertices.data();
        EXPECT_EQ(Vantrel3D::releaseDemandableBaseVertices(mesh), 0u);
        EXPECT_EQ(mesh.vertices.size(), before);
        EXPECT_EQ(mesh.vertices.data(), storage);
    }
}

TEST_F(DemandableVertexReleaseTest, LodReleaseRefusals)
{
    ASSERT_GT(Vantrel3D::releaseDemandableBaseVertices(mesh), 0u);
    struct Case {
        const char* name;
        std::function<void(TerrainMesh&, ReleaseTestSource&)> spoil;
    };
    std::int32_t coarseNode = -1;
    for (std::size_t i = 0; i < mesh.lodNodes.size(); ++i) {
        if (mesh.lodNodes[i].coarseCount != 0)
            coarseNode = std::int32_t(i);
    }
    ASSERT_GE(coarseNode, 0);
    const Case cases[] = {
        {"no snapshot", [](TerrainMesh& m, ReleaseTestSource&) { m.lodSourceVertexBytes = 0; }},
        {"no demand source", [](TerrainMesh& m, ReleaseTestSource&) { m.demandSource.reset(); }},
        {"no independent fallback vertices", [](TerrainMesh& m, ReleaseTestSource&) { m.fallbackVertices.reset(); }},
        {"no visibility index", [](TerrainMesh& m, ReleaseTestSource&) { m.visibilityIndex.reset(); }},
        {"source refuses a coarse range",
         [coarseNode](TerrainMesh&, ReleaseTestSource& s) {
             s.spoil = ReleaseTestSource::Spoil::Refuse;
             s.spoiltNode = coarseNode;
             s.spoiltKind = 2;
         }},
        {"source throws",
         [coarseNode](TerrainMesh&, ReleaseTestSource& s) {
             s.spoil = ReleaseTestSource::Spoil::Throw;
             s.spoiltNode = coarseNode;
             s.spoiltKind = 2;
         }},
    };
    const TerrainMesh released = mesh;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh = released;
        source = std::make_shared<ReleaseTestSource>(s_mesh->demandSource);
        mesh.demandSource = source;
        c.spoil(mesh, *source);
        const std::size_t before = mesh.lodVertices.size();
        EXPECT_EQ(Vantrel3D::releaseDemandableLodVertices(mesh), 0u);
        EXPECT_EQ(mesh.lodVertices.size(), before);
        EXPECT_FALSE(mesh.lodResidentCount);
    }
}

// A plan over hand-made arrays: 12 terrain vertices and 6 coarse ones.
TerrainMesh releasePlanMesh(std::vector<TerrainFallbackEntry> entries, std::uint64_t covered)
{
    TerrainMesh mesh;
    mesh.revision = 5;
    mesh.firstVectorVertex = 12;
    mesh.vertices.resize(12);
    mesh.lodVertices.resize(6);
    auto plan = std::make_shared<TerrainFallbackPlan>();
    plan->revision = 5;
    plan->vertexCount = 12;
    plan->coveredVertices = covered;
    plan->entries = std::move(entries);
    mesh.fallbackPlan = plan;
    return mesh;
}

TEST(DemandableVertexRelease, FallbackPlanCoverage)
{
    struct Case {
        const char* name;
        std::vector<TerrainFallbackEntry> entries;
        std::uint64_t covered;
        bool expected;
    };
    const Case cases[] = {
        {"ranges adding up to the total", {{-1, 0, 6, 0}, {-1, 6, 6, 0}}, 12, true},
        {"mixed arrays", {{-1, 0, 6, 0}, {-1, 0, 6, 1}}, 12, true},
        {"range count 4", {{-1, 0, 4, 0}, {-1, 4, 8, 0}}, 12, false},
        {"empty range", {{-1, 0, 0, 0}, {-1, 0, 12, 0}}, 12, false},
        {"short of the total", {{-1, 0, 6, 0}}, 12, false},
        {"beyond the total", {{-1, 0, 12, 0}, {-1, 0, 3, 1}}, 12, false},
        {"first beyond the array", {{-1, 13, 3, 0}}, 3, false},
        {"range past the coarse array", {{-1, 3, 6, 1}}, 6, false},
        {"no ranges", {}, 12, false},
        {"total 0", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Vantrel3D::fallbackPlanCoversMesh(releasePlanMesh(c.entries, c.covered)), c.expected);
    }

    TerrainMesh other = releasePlanMesh({{-1, 0, 12, 0}}, 12);
    other.revision = 6;
    EXPECT_FALSE(Vantrel3D::fallbackPlanCoversMesh(other));
    TerrainMesh moreTerrain = releasePlanMesh({{-1, 0, 12, 0}}, 12);
    moreTerrain.firstVectorVertex = 15;
    EXPECT_FALSE(Vantrel3D::fallbackPlanCoversMesh(moreTerrain));

    // Independent vertices copied for the plan cover it without any range.
    TerrainMesh copied = releasePlanMesh({}, 9);
    copied.vertices.clear();
    copied.fallbackVertices = std::make_shared<const std::vector<TerrainVertex>>(9);
    EXPECT_FALSE(Vantrel3D::retainedSourceCurrent(copied));
    EXPECT_FALSE(Vantrel3D::fallbackPlanCoversMesh(copied));
    copied.fallbackVerticesPlan = copied.fallbackPlan;
    EXPECT_TRUE(Vantrel3D::retainedSourceCurrent(copied));
    EXPECT_TRUE(Vantrel3D::fallbackPlanCoversMesh(copied));
    copied.fallbackVertices = std::make_shared<const std::vector<TerrainVertex>>(8);
    EXPECT_FALSE(Vantrel3D::retainedSourceCurrent(copied));
    EXPECT_FALSE(Vantrel3D::fallbackPlanCoversMesh(copied));
}

TEST(DemandableVertexRelease, VectorSourceAvailability)
{
    TerrainMesh mesh;
    mesh.revision = 3;
    mesh.firstVectorVertex = 6;
    EXPECT_TRUE(Vantrel3D::vectorSourceAvailable(mesh));
    mesh.roadVertexCount = 3;
    mesh.buildingVertexCount = 6;
    mesh.vertices.resize(14);
    EXPECT_FALSE(Vantrel3D::vectorSourceAvailable(mesh));
    mesh.vertices.resize(15);
    EXPECT_TRUE(Vantrel3D::vectorSourceAvailable(mesh));
    mesh.vertices.clear();
    auto retained = std::make_shared<Vantrel3D::TerrainVectorSource>();
    retained->revision = 3;
    retained->firstVectorVertex = 6;
    retained->roadVertexCount = 3;
    retained->buildingVertexCount = 6;
    retained->vertices.resize(9);
    mesh.vectorSource = retained;
    EXPECT_TRUE(Vantrel3D::vectorSourceAvailable(mesh));
    retained->buildingVertexCount = 3;
    EXPECT_FALSE(Vantrel3D::vectorSourceAvailable(mesh));
}

} // namespace
