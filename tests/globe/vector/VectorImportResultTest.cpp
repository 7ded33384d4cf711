#include "globe/vector/BudgetAdmission.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorMeshInstances.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::GlobeRuntime::budgetAdmission;
using Vantrel3D::GlobeRuntime::polygonBytes;
using Vantrel3D::GlobeRuntime::renderMeshBytes;
using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::VectorImportResult;
using Vantrel3D::GlobeRuntime::VectorLabelBudget;
using Vantrel3D::GlobeRuntime::vectorImportResultBytes;
using Vantrel3D::GlobeRuntime::VectorPolygon;
using Vantrel3D::GlobeRuntime::VectorRenderMesh;

std::shared_ptr<VectorRenderMesh> importResultTestMesh(
    int vertices, const std::shared_ptr<ResourceAdmissionBudget>& budget)
{
    auto mesh = std::make_shared<VectorRenderMesh>();
    mesh->vertices = decltype(mesh->vertices)(budgetAdmission(budget));
    for (int i = 0; i < vertices; ++i) {
        Vantrel3D::GlobeRenderVertex<Vantrel3D::GlobeVectorVertexTag> vertex;
        vertex.position = {static_cast<float>(i), 1.0f, 2.0f};
        mesh->vertices.appendVertex(vertex);
    }
    mesh->primaryVertexCount = static_cast<std::uint32_t>(vertices);
    return mesh;
}

TEST(VectorImportResultTest, DefaultsAreThoseOfAnEmptyImport)
{
    const VectorImportResult result;
    EXPECT_TRUE(result.allAttributes);
    EXPECT_FALSE(result.coordinateSystemRequired);
    EXPECT_FALSE(result.sourceOnly);
    EXPECT_FALSE(result.budgetExceeded);
    EXPECT_FALSE(result.overview);
    EXPECT_FALSE(result.hasMore);
    EXPECT_FALSE(result.spatialIndexReady);
    EXPECT_FALSE(result.cellView);
    EXPECT_FALSE(result.snapshotGeometry);
    EXPECT_FALSE(result.metadataDeferred);
    EXPECT_FALSE(result.presentationPending);
    EXPECT_EQ(result.totalRecords, 0);
    EXPECT_EQ(result.renderToleranceMetres, 0.0);
    EXPECT_TRUE(result.settings.isEmpty());
    EXPECT_TRUE(result.style.isEmpty());
    EXPECT_FALSE(result.mesh);
    EXPECT_FALSE(result.densityGrid);
    EXPECT_EQ(result.camera.target.x, 1.0);
    EXPECT_EQ(result.camera.target.y, 0.0);
    EXPECT_EQ(result.camera.target.z, 0.0);
    EXPECT_EQ(result.camera.distance, 2.5);
    EXPECT_EQ(result.camera.pitch, 0.0);
    EXPECT_EQ(result.camera.heading, 0.0);
    EXPECT_EQ(result.camera.clearance, 0.0);
    EXPECT_EQ(result.camera.targetHeight, 0.0);

    const VectorLabelBudget budget;
    EXPECT_EQ(budget.maxLabels, 1000u);
    EXPECT_EQ(budget.maxLabelVertices, 1000000u);
}

TEST(VectorImportResultTest, MoveEmptiesTheSourceAndCopySharesTheMesh)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    {
        VectorImportResult result;
        result.path = QStringLiteral("/data/roads.gpkg");
        result.cellKeys = {QStringLiteral("3/1/2")};
        result.layerIndexes = {0, 2};
        result.mesh = importResultTestMesh(6, budget);
        result.baseMesh = result.mesh;
        result.polygons.push_back(VectorPolygon(QStringLiteral("7"), {{Vec3{1, 0, 0}, Vec3{0, 1, 0}}}));
        result.attributes.insert(QStringLiteral("7"), {{QStringLiteral("name"), QStringLiteral("A")}});
        result.cellSnapshots.push_back(std::make_shared<VectorImportResult>());
        // The session type is opaque here: an aliasing pointer stands in.
        auto sessionHolder = std::make_shared<int>(1);
        result.session = std::shared_ptr<Vantrel3D::GlobeRuntime::VectorSourceSession>(
            sessionHolder, reinterpret_cast<Vantrel3D::GlobeRuntime::VectorSourceSession*>(sessionHolder.get()));
        result.recordCount = 4;

        const VectorImportResult copy = result;
        EXPECT_EQ(copy.mesh.get(), result.mesh.get());
        EXPECT_EQ(copy.cellSnapshots.front().get(), result.cellSnapshots.front().get());
        EXPECT_EQ(copy.polygons.size(), 1u);

        VectorImportResult moved = std::move(result);
        EXPECT_EQ(moved.mesh.get(), copy.mesh.get());
        EXPECT_EQ(moved.recordCount, 4);
        // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is what is tested
        EXPECT_FALSE(result.mesh);
        EXPECT_FALSE(result.baseMesh);
        EXPECT_FALSE(result.session);
        EXPECT_TRUE(result.path.isEmpty());
        EXPECT_TRUE(result.cellKeys.isEmpty());
        EXPECT_TRUE(result.layerIndexes.empty());
        EXPECT_TRUE(result.polygons.empty());
        EXPECT_TRUE(result.attributes.isEmpty());
        EXPECT_TRUE(result.cellSnapshots.empty());
        EXPECT_EQ(result.recordCount, 4);
        // NOLINTEND(bugprone-use-after-move)
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorImportResultTest, EstimateCountsSharedStorageOnce)
{
    auto budget = std::make_shared<ResourceAdmissionBudget>(1 << 20, nullptr);
    {
        EXPECT_EQ(vectorImportResultBytes(VectorImportResult()), 4096u);

        // One mesh as both `mesh` and `baseMesh`.
        VectorImportResult single;
        single.mesh = importResultTestMesh(9, budget);
        const std::uint64_t once = vectorImportResultBytes(single);
        EXPECT_EQ(once, 4096u + renderMeshBytes(*single.mesh) + 9u * 28);
        single.baseMesh = single.mesh;
        EXPECT_EQ(vectorImportResultBytes(single), once);

        // A second mesh sharing the first one's block adds only its own record.
        auto label = std::make_shared<VectorRenderMesh>();
        label->vertices.append(single.mesh->vertices);
        single.labelMesh = label;
        EXPECT_EQ(vectorImportResultBytes(single), once + renderMeshBytes(*label));

        // Two rings over one point storage.
        const QList<Vec3> ring{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{1, 0, 0}};
        VectorImportResult polygons;
        polygons.polygons.push_back(VectorPolygon(QStringLiteral("1"), {ring}));
        polygons.lodPolygons.push_back(VectorPolygon(QStringLiteral("1"), {ring}));
        EXPECT_EQ(polygonBytes(polygons), 2u * 128 + 4u * 24);
        polygons.lodPolygons.push_back(VectorPolygon(QStringLiteral("2"), {QList<Vec3>()}));
        EXPECT_EQ(polygonBytes(polygons), 3u * 128 + 4u * 24);
        EXPECT_EQ(vectorImportResultBytes(polygons), 4096u + 3u * 128 + 4u * 24);

        VectorImportResult attributes;
        attributes.attributes.insert(QStringLiteral("1"), {{QStringLiteral("a"), 1}});
        // {"a":1} is seven bytes of compact JSON.
        EXPECT_EQ(vectorImportResultBytes(attributes), 4096u + 4u * 7 + 512);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

TEST(VectorImportResultTest, MeshEstimateCountsRepeatedFeatureTextsOnce)
{
    VectorRenderMesh mesh;
    const QString layer = QString::fromLatin1("layer-with-storage").repeated(2);
    const QString cell = QString::fromLatin1("cell-with-storage").repeated(2);
    mesh.features.reserve(2);
    mesh.features.append({0, 3, layer, QString(), false, cell});
    mesh.features.append({3, 3, layer, QString(), false, cell});
    const std::uint64_t textBytes = (2u * layer.capacity() + 32) + (2u * cell.capacity() + 32);
    EXPECT_EQ(renderMeshBytes(mesh), 416u + 88u * mesh.features.capacity() + textBytes);
}

} // namespace
