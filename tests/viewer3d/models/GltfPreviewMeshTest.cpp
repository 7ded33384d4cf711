#include "viewer3d/models/GltfPreviewMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace Vantrel3D;

TEST(GltfPreviewMesh, PlaneExampleAndRefusals)
{
    GltfModel model;
    EXPECT_THROW(gltfPreviewMesh(model), std::runtime_error);
    model.vertices.resize(3);
    const float corners[3][3] = {{1, 0, 2}, {5, 0, 2}, {1, 0, 4}};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(model.vertices[i].position, corners[i], 12);
        model.vertices[i].texcoord[0] = 0.25f * i;
    }
    model.boundsMin = {1, 0, 2};
    model.boundsMax = {5, 0, 4};
    const TerrainMesh mesh = gltfPreviewMesh(model);
    ASSERT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(terrainVertexCount(mesh), 3u);
    EXPECT_EQ(mesh.vertices[0].position[0], -1.0f);
    EXPECT_EQ(mesh.vertices[1].position[0], 1.0f);
    EXPECT_EQ(mesh.vertices[0].position[2], -0.5f);
    EXPECT_EQ(mesh.vertices[2].position[2], 0.5f);
    EXPECT_EQ(mesh.vertices[2].position[1], 0.0f);
    EXPECT_EQ(mesh.vertices[2].texcoord[0], 0.5f);
    EXPECT_EQ(mesh.cpuBudgetBytes, 1152ull << 20);

    model.boundsMax = model.boundsMin;
    try {
        gltfPreviewMesh(model);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Model bounds are empty.");
    }
}
