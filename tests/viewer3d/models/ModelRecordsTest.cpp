#include "viewer3d/models/DegenerateTrianglePolicy.h"
#include "viewer3d/models/DetailedModelImportLimits.h"
#include "viewer3d/models/GltfModel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

using namespace Vantrel3D;

TEST(GltfModelRecords, DefaultModelIsEmpty)
{
    const GltfModel model;
    EXPECT_FALSE(model.rtcCenter.has_value());
    EXPECT_TRUE(model.featureRecords.empty());
    EXPECT_EQ(model.skippedDegenerateTriangles, 0u);
    EXPECT_TRUE(model.sourcePath.isEmpty());
    EXPECT_TRUE(model.sources.empty());
    EXPECT_TRUE(model.vertices.empty());
    EXPECT_EQ(model.materials, nullptr);
    EXPECT_EQ(model.boundsMin, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(model.boundsMax, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(model.notes.isEmpty());
    EXPECT_EQ(model.meshNodeCount, 0u);

    const GltfModelRecord record;
    EXPECT_FALSE(record.nullFeatureId || record.propertyTableIndex || record.propertyTable);
    EXPECT_TRUE(record.featureIds.empty() && record.label.isEmpty());
}

TEST(GltfModelRecords, MaterialInstanceIs46PackedFloats)
{
    static_assert(std::is_standard_layout_v<ModelMaterialInstance>);
    static_assert(std::is_trivially_copyable_v<ModelMaterialInstance>);
    EXPECT_EQ(sizeof(ModelMaterialInstance), 184u);
    const struct {
        const char* field;
        std::size_t offset;
        std::size_t expected;
    } offsets[] = {
        {"baseColorFactor", offsetof(ModelMaterialInstance, baseColorFactor), 0},
        {"metallicFactor", offsetof(ModelMaterialInstance, metallicFactor), 16},
        {"roughnessFactor", offsetof(ModelMaterialInstance, roughnessFactor), 20},
        {"alphaCutoff", offsetof(ModelMaterialInstance, alphaCutoff), 24},
        {"flags", offsetof(ModelMaterialInstance, flags), 28},
        {"baseColorRect", offsetof(ModelMaterialInstance, baseColorRect), 32},
        {"textures", offsetof(ModelMaterialInstance, textures), 48},
        {"metadataTexel", offsetof(ModelMaterialInstance, metadataTexel), 168},
        {"reserved", offsetof(ModelMaterialInstance, reserved), 176},
        {"slot samplerCode", offsetof(ModelTextureSlot, samplerCode), 16},
        {"slot scale", offsetof(ModelTextureSlot, scale), 20},
    };
    for (const auto& o : offsets)
        EXPECT_EQ(o.offset, o.expected) << o.field;

    const ModelMaterialInstance instance;
    EXPECT_EQ(instance.baseColorFactor, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(instance.metallicFactor, 1.0f);
    EXPECT_EQ(instance.roughnessFactor, 1.0f);
    EXPECT_EQ(instance.alphaCutoff, -1.0f);
    EXPECT_EQ(instance.flags, 0.0f);
    EXPECT_EQ(sizeof(ModelMaterialRange), 12u);
}

TEST(GltfModelRecords, LimitsAndPolicy)
{
    const DetailedModelImportLimits limits;
    EXPECT_EQ(limits.maxFileBytes, 32ull << 20);
    EXPECT_EQ(limits.maxBufferBytes, 64ull << 20);
    EXPECT_EQ(limits.maxGeometryBytes, 64ull << 20);
    EXPECT_EQ(limits.maxTextures, 16u);
    EXPECT_EQ(limits.maxTextureSize, 1024u);
    EXPECT_EQ(limits.atlasSize, 2048u);
    EXPECT_FALSE(limits.useSourceNormals || limits.skipTransformedDegenerates || limits.detailedMaterials);

    EXPECT_EQ(static_cast<int>(DegenerateTrianglePolicy::Reject), 0);
    EXPECT_EQ(static_cast<int>(DegenerateTrianglePolicy::Skip), 1);
    EXPECT_EQ(sizeof(DegenerateTrianglePolicy), 4u);
}
