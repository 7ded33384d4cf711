#include "globe/vector/VectorMeshInstances.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Vantrel3D::GlobeRenderMesh;
using Vantrel3D::GlobeRenderVertex;
using Vantrel3D::GlobeVectorVertexTag;
using Vantrel3D::GlobeRuntime::Vec3;
using MeshTestVertex = GlobeRenderVertex<GlobeVectorVertexTag>;
using MeshTestMesh = GlobeRenderMesh<MeshTestVertex, Vec3>;

static_assert(sizeof(Vec3) == 24);
static_assert(sizeof(MeshTestMesh::FeatureRecord) == 88);
static_assert(sizeof(MeshTestMesh::LabelRecord) == 64);
static_assert(sizeof(MeshTestMesh::LabelImage) == 32);
static_assert(sizeof(MeshTestMesh::Style) == 16);

TEST(GlobeRenderMeshTest, DefaultMeshIsEmpty)
{
    const MeshTestMesh mesh;
    EXPECT_FALSE(mesh.owner);
    EXPECT_FALSE(mesh.spatialChunk);
    EXPECT_FALSE(mesh.partial);
    EXPECT_TRUE(mesh.meshKey.isEmpty());
    EXPECT_TRUE(mesh.groupKey.isEmpty());
    EXPECT_TRUE(mesh.parentKey.isEmpty());
    EXPECT_EQ(mesh.origin.x, 0.0);
    EXPECT_EQ(mesh.origin.z, 0.0);
    EXPECT_EQ(mesh.style.lineWidth, 2.0f);
    EXPECT_EQ(mesh.style.pointSize, 8.0f);
    EXPECT_EQ(mesh.style.opacity, 1.0f);
    EXPECT_EQ(mesh.style.packedColor, 0u);
    EXPECT_EQ(mesh.vertices.vertexCount, 0u);
    EXPECT_FALSE(mesh.vertices.callbackSnapshot());
    EXPECT_EQ(mesh.primaryVertexCount, 0u);
    EXPECT_EQ(mesh.secondaryVertexCount, 0u);
    EXPECT_TRUE(mesh.features.isEmpty());
    EXPECT_TRUE(mesh.labelImages.empty());
    EXPECT_TRUE(mesh.labelRecords.empty());
}

TEST(GlobeRenderMeshTest, CopyTakesEveryFieldAndSharesTheBlocks)
{
    auto mesh = std::make_shared<MeshTestMesh>();
    mesh->owner = std::make_shared<int>(5);
    mesh->spatialChunk = true;
    mesh->meshKey = QStringLiteral("mesh");
    mesh->groupKey = QStringLiteral("layer-1");
    mesh->parentKey = QStringLiteral("parent");
    mesh->origin = {1.0, 0.0, 0.0};
    mesh->style.packedColor = 0xff0000ffu;
    for (int i = 0; i < 12; ++i) {
        MeshTestVertex vertex;
        vertex.position = {static_cast<float>(i), 0.0f, 0.0f};
        mesh->vertices.appendVertex(vertex);
    }
    mesh->primaryVertexCount = 12;
    mesh->features.append({0, 12, QStringLiteral("layer-1"), QStringLiteral("7"), true, QStringLiteral("cell")});
    mesh->labelImages.push_back({2, 1, {1, 2, 3, 4, 5, 6, 7, 8}});
    mesh->labelRecords.push_back({6, 6, QRectF(8.0, -4.0, 20.0, 9.0), QStringLiteral("Label")});
    const std::shared_ptr<const MeshTestMesh> published = mesh;

    auto changed = std::make_shared<MeshTestMesh>(*published);
    EXPECT_EQ(changed->owner, published->owner);
    EXPECT_TRUE(changed->spatialChunk);
    EXPECT_EQ(changed->meshKey, QStringLiteral("mesh"));
    EXPECT_EQ(changed->parentKey, QStringLiteral("parent"));
    EXPECT_EQ(changed->origin.x, 1.0);
    EXPECT_EQ(changed->style.packedColor, 0xff0000ffu);
    EXPECT_EQ(changed->primaryVertexCount, 12u);
    ASSERT_EQ(changed->features.size(), 1);
    EXPECT_EQ(changed->features[0].featureKey, QStringLiteral("7"));
    EXPECT_TRUE(changed->features[0].closed);
    ASSERT_EQ(changed->labelRecords.size(), 1u);
    EXPECT_EQ(changed->labelRecords[0].placement, QRectF(8.0, -4.0, 20.0, 9.0));
    EXPECT_EQ(changed->labelImages[0].pixels.size(), 8u);
    ASSERT_EQ(changed->vertices.chunks.size(), 1);
    EXPECT_EQ(changed->vertices.chunks[0].block, published->vertices.chunks[0].block);

    changed->vertices.recolor(0, 1, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(changed->vertices.chunks[0].block, published->vertices.chunks[0].block);
    EXPECT_EQ(published->vertices.vertexAt(0).color[0], 64) << "the published mesh is untouched";
}

} // namespace
