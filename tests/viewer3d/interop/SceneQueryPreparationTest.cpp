#include "tests/viewer3d/interop/InteropTestScene.h"
#include "support/viewer3d/interop/SceneQueryTestMesh.h"
#include "viewer3d/interop/SceneGeometry3DIndex.h"
#include "viewer3d/interop/SceneQueryPreparation.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Vantrel3D::SceneGeometry3DIndex;
using Vantrel3D::SceneQueryPreparation;
using Vantrel3D::TerrainMesh;
using Vantrel3D::Vec3d;
using Vantrel3D::Testing::SceneQueryTestPart;

using SceneQueryPreparationTest = Vantrel3D::Testing::InteropSceneTest;

// Waits (bounded, generously for sanitizer runs) until the task finished.
bool preparationTestFinished(const SceneQueryPreparation& preparation)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!preparation.ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// `features` roads of `triangles` triangles each, and one building.
TerrainMesh preparationTestMesh(int features, int triangles)
{
    std::vector<SceneQueryTestPart> parts;
    for (int f = 0; f < features; ++f) {
        SceneQueryTestPart part{QStringLiteral("road-%1").arg(f), false, {}};
        for (int t = 0; t < triangles; ++t)
            part.triangles.push_back(Vantrel3D::Testing::sceneQueryTriangle({f * 30.0 + t * 0.01, t * 2.0, 0.0}, 1.0));
        parts.push_back(std::move(part));
    }
    parts.push_back({QStringLiteral("house"), true, {Vantrel3D::Testing::sceneQueryTriangle({-50.0, -50.0, 3.0})}});
    return Vantrel3D::Testing::sceneQueryTestMesh(Vantrel3D::Testing::sceneQueryTestReference(), parts);
}

// Big enough that the build is still running right after it started.
TerrainMesh preparationTestLargeMesh()
{
    return preparationTestMesh(400, 500);
}

TEST_F(SceneQueryPreparationTest, TakeWaitsForTheBuildAndEmptiesThePreparation)
{
    viewport().scene.mesh = preparationTestLargeMesh();
    std::unique_ptr<SceneQueryPreparation> preparation = controller.prepareVectorQuery({}, 0);
    ASSERT_TRUE(preparation);
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { preparation->take(); }), "Vector query index still preparing");
    ASSERT_TRUE(preparationTestFinished(*preparation));

    const std::shared_ptr<const SceneGeometry3DIndex> index = preparation->take();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->size(), 401u);
    EXPECT_EQ(index->reference(), viewport().scene.mesh.reference);

    EXPECT_THROW(preparation->take(), std::future_error);
    EXPECT_THROW(preparation->ready(), std::future_error);
}

TEST_F(SceneQueryPreparationTest, CancelledPreparationsReportTheCancelEvenWhenComplete)
{
    viewport().scene.mesh = preparationTestMesh(3, 2);
    std::unique_ptr<SceneQueryPreparation> preparation = controller.prepareVectorQuery({}, 0);
    ASSERT_TRUE(preparationTestFinished(*preparation));
    preparation->cancel();
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { preparation->take(); }), "Vector query preparation cancelled");
    // The result stays in the preparation.
    EXPECT_TRUE(preparation->ready());
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { preparation->take(); }), "Vector query preparation cancelled");

    // Cancelled while running: the build stops at a poll.
    viewport().scene.mesh = preparationTestLargeMesh();
    preparation = controller.prepareVectorQuery({}, 0);
    preparation->cancel();
    ASSERT_TRUE(preparationTestFinished(*preparation));
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { preparation->take(); }), "Vector query preparation cancelled");
}

TEST_F(SceneQueryPreparationTest, DestroyingARunningPreparationWaitsForItsTask)
{
    viewport().scene.mesh = preparationTestLargeMesh();
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<SceneQueryPreparation> preparation = controller.prepareVectorQuery({}, 0);
        EXPECT_NO_THROW(preparation.reset());
    }
}

TEST_F(SceneQueryPreparationTest, BuildFailuresAreRethrownByTake)
{
    viewport().scene.mesh = preparationTestMesh(3, 2);
    // Accepted here, refused by the build.
    std::unique_ptr<SceneQueryPreparation> preparation = controller.prepareVectorQuery({1, 1}, 0);
    ASSERT_TRUE(preparationTestFinished(*preparation));
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { preparation->take(); }), "Stale scene geometry filter");
    EXPECT_THROW(preparation->ready(), std::future_error);

    // The reservation is measured against what the mesh and the snapshot
    // leave of the source's limits.
    TerrainMesh& mesh = viewport().scene.mesh;
    mesh.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(mesh) + 8192;
    preparation = controller.prepareVectorQuery({}, 0);
    ASSERT_TRUE(preparationTestFinished(*preparation));
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { preparation->take(); }),
              "Scene query memory budget exceeded. Reduce the selection or increase the CPU budget.");
    preparation = controller.prepareVectorQuery({0, 0, 0, 1}, 0);
    ASSERT_TRUE(preparationTestFinished(*preparation));
    EXPECT_EQ(preparation->take()->size(), 1u);
}

TEST_F(SceneQueryPreparationTest, RefusedSnapshotsStartNothing)
{
    viewport().scene.mesh = preparationTestMesh(3, 2);
    TerrainMesh& mesh = viewport().scene.mesh;
    // The snapshot copies the 21 vector vertices: 21 x 72 + 48 bytes, plus
    // the filter (none), 552 and 64 per draw record.
    const std::uint64_t snapshot = 21 * 72 + 48 + 552 + 4 * 64;
    mesh.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(mesh) + snapshot - 1;
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.prepareVectorQuery({}, 0); }),
              "Vector query snapshot exceeds memory budget");
    mesh.cpuGeometryLimitBytes += 1;
    mesh.cpuBudgetBytes = Vantrel3D::terrainCpuBytes(mesh) + snapshot - 1;
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.prepareVectorQuery({}, 0); }),
              "Vector query snapshot exceeds memory budget");
    mesh.cpuBudgetBytes += 1;
    std::unique_ptr<SceneQueryPreparation> preparation = controller.prepareVectorQuery({}, 0);
    ASSERT_TRUE(preparationTestFinished(*preparation));
    // The snapshot took all the headroom: nothing is left for the index.
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { preparation->take(); }),
              "Scene query memory budget exceeded. Reduce the selection or increase the CPU budget.");

    mesh.vertices.resize(mesh.firstVectorVertex);
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { controller.prepareVectorQuery({}, 0); }),
              "Vector query source unavailable");
}

TEST_F(SceneQueryPreparationTest, SharesACurrentRetainedSourceInsteadOfCopying)
{
    viewport().scene.mesh = preparationTestMesh(3, 2);
    TerrainMesh& mesh = viewport().scene.mesh;
    auto source = std::make_shared<Vantrel3D::TerrainVectorSource>();
    source->revision = mesh.revision;
    source->firstVectorVertex = mesh.firstVectorVertex;
    source->roadVertexCount = mesh.roadVertexCount;
    source->buildingVertexCount = mesh.buildingVertexCount;
    source->vertices.assign(mesh.vertices.begin() + mesh.firstVectorVertex, mesh.vertices.end());
    mesh.vectorSource = source;
    mesh.vertices.resize(mesh.firstVectorVertex);
    mesh.vertices.shrink_to_fit();

    // Without the copy the snapshot costs 552 + 4 x 64 bytes only.
    mesh.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(mesh) + 552 + 4 * 64;
    std::unique_ptr<SceneQueryPreparation> preparation = controller.prepareVectorQuery({}, 0);
    ASSERT_TRUE(preparationTestFinished(*preparation));
    EXPECT_EQ(Vantrel::Testing::exceptionMessage([&] { preparation->take(); }),
              "Scene query memory budget exceeded. Reduce the selection or increase the CPU budget.");
    mesh.cpuGeometryLimitBytes = 1024ull * 1024 * 1024;
    preparation = controller.prepareVectorQuery({}, 0);
    ASSERT_TRUE(preparationTestFinished(*preparation));
    EXPECT_EQ(preparation->take()->size(), 4u);
    // The shared record is still the mesh's own.
    EXPECT_EQ(mesh.vectorSource, source);
    EXPECT_EQ(source.use_count(), 2);
}

TEST_F(SceneQueryPreparationTest, TheResultKeepsTheSceneItWasPreparedFor)
{
    const std::shared_ptr<const Vantrel3D::SceneReference> reference = showScene();
    ASSERT_TRUE(reference);
    const QString sceneId = controller.scene()->sceneId;
    const Vantrel3D::VectorQueryMask mask = controller.vectorQueryMask();
    ASSERT_FALSE(mask.mask.empty());
    std::unique_ptr<SceneQueryPreparation> preparation = controller.prepareVectorQuery(mask.mask, 0);

    // The displayed scene changes while the index is built.
    showScene();
    ASSERT_NE(controller.reference(), reference);
    ASSERT_TRUE(preparationTestFinished(*preparation));
    const std::shared_ptr<const SceneGeometry3DIndex> index = preparation->take();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->reference(), reference);
    EXPECT_GT(index->size(), 0u);
    const auto hit = index->nearestEnu({0.0, 0.0, 0.0}, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->sceneId, sceneId);
    const Vantrel3D::Scene& scene = *controller.scene();
    EXPECT_NE(scene.sceneId, sceneId);
}

} // namespace
