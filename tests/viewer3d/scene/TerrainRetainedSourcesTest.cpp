#include "viewer3d/scene/TerrainRetainedSources.h"

#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainVectorSource.h"

#include "support/viewer3d/scene/TerrainLatticeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace {

using Vantrel3D::TerrainClearance;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVectorSource;
using Vantrel3D::TerrainVertex;

constexpr std::uint64_t kRetainedMiB = 1024 * 1024;

TerrainMesh retainedLatticeMesh(int columns, int rows)
{
    Vantrel3D::LatticeFixture::LatticeTerrain terrain;
    terrain.grid = Vantrel3D::LatticeFixture::latticeGrid(columns, rows);
    Vantrel3D::LatticeFixture::buildLatticeTerrain(terrain);
    terrain.mesh.revision = 41;
    return std::move(terrain.mesh);
}

// terrain vertices, then roads and buildings; x numbers every vertex.
TerrainMesh retainedVectorMesh(std::uint32_t terrain, std::uint32_t roads, std::uint32_t buildings)
{
    TerrainMesh mesh;
    mesh.revision = 9;
    mesh.vertices.resize(std::size_t(terrain) + roads + buildings);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        mesh.vertices[i].position[0] = float(i);
    mesh.firstVectorVertex = terrain;
    mesh.roadVertexCount = roads;
    mesh.buildingVertexCount = buildings;
    return mesh;
}

} // namespace

TEST(TerrainRetainedSourcesTest, ClearanceAnswersLikeAFreshBuild)
{
    TerrainMesh mesh = retainedLatticeMesh(33, 25);
    const auto previous = std::make_shared<TerrainClearance>();
    mesh.clearance = previous;
    mesh.clearanceRevision = 3;
    const std::uint64_t budget = 16 * kRetainedMiB;
    ASSERT_TRUE(Vantrel3D::attachTerrainClearance(mesh, budget));
    ASSERT_TRUE(mesh.clearance);
    EXPECT_NE(mesh.clearance, previous);
    EXPECT_EQ(mesh.clearanceRevision, 41u);
    EXPECT_TRUE(Vantrel3D::clearanceCurrent(mesh));
    EXPECT_LE(mesh.clearance->cpuBytes(), budget);

    TerrainClearance fresh;
    Vantrel3D::buildTerrainClearance(fresh, mesh, budget, 4194304, budget);
    const double scale = 1.0 / 64.0;
    int answered = 0;
    for (double c = -0.5; c <= 33.0; c += 0.73) {
        for (double r = -0.5; r <= 25.0; r += 0.61) {
            const float x = float(c * scale);
            const float z = float(r * scale);
            const std::optional<float> attached = mesh.clearance->heightAt(x, z, mesh);
            EXPECT_EQ(attached, fresh.heightAt(x, z, mesh)) << c << ", " << r;
            answered += attached.has_value();
        }
    }
    EXPECT_GT(answered, 1000);
}

TEST(TerrainRetainedSourcesTest, ClearanceRefusalsLeaveTheMeshAlone)
{
    const TerrainMesh lattice = retainedLatticeMesh(9, 9);
    const std::uint64_t terrain = lattice.firstVectorVertex;
    ASSERT_EQ(terrain, 384u);

    TerrainMesh flatLine;
    flatLine.revision = 5;
    flatLine.vertices.resize(3);
    flatLine.vertices[1].position[2] = 1.0f;
    flatLine.vertices[2].position[2] = 2.0f;
    flatLine.firstVectorVertex = 3;

    struct Case {
        const char* name;
        TerrainMesh mesh;
        std::uint64_t budget;
    };
    TerrainMesh noTerrain = lattice;
    noTerrain.firstVectorVertex = 0;
    TerrainMesh pastTheArray = lattice;
    pastTheArray.firstVectorVertex = std::uint32_t(terrain + 1);
    Case cases[] = {
        {"no terrain", noTerrain, 64 * kRetainedMiB},
        {"terrain past the vertex array", pastTheArray, 64 * kRetainedMiB},
        {"positions over the budget", lattice, terrain * 12 - 1},
        // Passes the position test; the builder throws for its budget.
        {"builder over its budget", lattice, terrain * 12},
        {"grid counters past the budget", lattice, sizeof(TerrainClearance) + 4096 * 8},
        {"no extent, so no grid", flatLine, 64 * kRetainedMiB},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto previous = std::make_shared<TerrainClearance>();
        c.mesh.clearance = previous;
        c.mesh.clearanceRevision = 2;
        EXPECT_FALSE(Vantrel3D::attachTerrainClearance(c.mesh, c.budget));
        EXPECT_EQ(c.mesh.clearance, previous);
        EXPECT_EQ(c.mesh.clearanceRevision, 2u);
    }
}

TEST(TerrainRetainedSourcesTest, VectorSourceCopiesRoadsAndBuildings)
{
    TerrainMesh mesh = retainedVectorMesh(12, 6, 600);
    const auto previous = std::make_shared<TerrainVectorSource>();
    mesh.vectorSource = previous;
    int calls = 0;
    ASSERT_TRUE(Vantrel3D::retainVectorSource(mesh, 606 * sizeof(TerrainVertex), [&calls] { ++calls; }));
    // Before the copy, one per 256 vertices, after the copy.
    EXPECT_EQ(calls, 1 + 3 + 1);
    const std::shared_ptr<TerrainVectorSource> source = mesh.vectorSource;
    ASSERT_TRUE(source);
    EXPECT_NE(source, previous);
    EXPECT_EQ(source->revision, 9u);
    EXPECT_EQ(source->firstVectorVertex, 12u);
    EXPECT_EQ(source->roadVertexCount, 6u);
    EXPECT_EQ(source->buildingVertexCount, 600u);
    ASSERT_EQ(source->vertices.size(), 606u);
    EXPECT_LE(source->vertices.capacity(), 606u);
    for (std::size_t i = 0; i < source->vertices.size(); ++i)
        ASSERT_EQ(source->vertices[i].position[0], float(12 + i)) << i;
}

TEST(TerrainRetainedSourcesTest, VectorSourceRefusalsLeaveTheMeshAlone)
{
    struct Case {
        const char* name;
        std::uint32_t terrain;
        std::uint32_t roads;
        std::uint32_t buildings;
        std::size_t shortenBy;
        std::uint64_t budget;
    };
    const Case cases[] = {
        {"no vector vertices", 12, 0, 0, 0, kRetainedMiB},
        {"one byte short", 12, 3, 6, 0, 9 * sizeof(TerrainVertex) - 1},
        {"counts past the array", 12, 3, 6, 3, kRetainedMiB},
        {"terrain past the array", 12, 0, 3, 6, kRetainedMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainMesh mesh = retainedVectorMesh(c.terrain, c.roads, c.buildings);
        mesh.vertices.resize(mesh.vertices.size() - c.shortenBy);
        const auto previous = std::make_shared<TerrainVectorSource>();
        mesh.vectorSource = previous;
        int calls = 0;
        EXPECT_FALSE(Vantrel3D::retainVectorSource(mesh, c.budget, [&calls] { ++calls; }));
        EXPECT_EQ(mesh.vectorSource, previous);
        EXPECT_EQ(calls, 0);
    }

    // Counts whose sum passes 32 bits are added without wrapping.
    TerrainMesh wide = retainedVectorMesh(0, 3, 0);
    wide.roadVertexCount = 0xFFFFFFFFu;
    wide.buildingVertexCount = 4;
    EXPECT_FALSE(Vantrel3D::retainVectorSource(wide, ~std::uint64_t{0}, {}));
    EXPECT_FALSE(wide.vectorSource);

    // Cancelled halfway: nothing installed.
    TerrainMesh mesh = retainedVectorMesh(3, 600, 0);
    int calls = 0;
    EXPECT_THROW(Vantrel3D::retainVectorSource(mesh, kRetainedMiB,
                                               [&calls] {
                                                   if (++calls == 3)
                                                       throw std::logic_error("cancelled");
                                               }),
                 std::logic_error);
    EXPECT_FALSE(mesh.vectorSource);
}
