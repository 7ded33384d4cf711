#include "ModelDecodeHarness.h"
#include "ModelTestText.h"
#include "GltfComponentTypes.h"
#include "ModelTestImages.h"

#include "viewer3d/models/ModelMetadataTexels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace Vantrel3D;
using namespace Vantrel3DTest;
using Vantrel3DTest::ModelDecodeHarness;
using VantrelTest::GltfTestWriter;

namespace {

using Vantrel3DTest::kFloat;
using Vantrel3DTest::kUnsignedShort;


// One triangle's positions (and UVs); returns the attributes object.
QJsonObject triangle(GltfTestWriter& w, bool withUv = false)
{
    const int pos = w.addAccessor(w.addView(GltfTestWriter::bytesOf(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0})),
                                  kFloat, 3, s("VEC3"));
    QJsonObject attributes{{s("POSITION"), pos}};
    if (withUv)
        attributes.insert(s("TEXCOORD_0"),
                          w.addAccessor(w.addView(GltfTestWriter::bytesOf(std::vector<float>{0, 0, 1, 0, 0, 1})), kFloat, 3, s("VEC2")));
    return attributes;
}

int addNode(GltfTestWriter& w, int mesh, const QJsonArray& scale = {})
{
    QJsonObject node{{s("mesh"), mesh}};
    if (!scale.isEmpty())
        node.insert(s("scale"), scale);
    return w.append(s("nodes"), node);
}

QJsonObject primitive(const QJsonObject& attributes, int material, int indices = -1)
{
    QJsonObject p{{s("attributes"), attributes}};
    if (material >= 0)
        p.insert(s("material"), material);
    if (indices >= 0)
        p.insert(s("indices"), indices);
    return p;
}

int texturedMaterial(GltfTestWriter& w, const QImage& image)
{
    const int view = w.addView(Vantrel3DTest::encodedImage(image));
    const int img = w.append(s("images"), QJsonObject{{s("bufferView"), view}, {s("mimeType"), s("image/png")}});
    const int sampler = w.append(s("samplers"), QJsonObject{{s("magFilter"), 9728}, {s("minFilter"), 9986},
                                                            {s("wrapS"), 33071}, {s("wrapT"), 33648}});
    const int tex = w.append(s("textures"), QJsonObject{{s("source"), img}, {s("sampler"), sampler}});
    return w.append(s("materials"),
                    QJsonObject{{s("pbrMetallicRoughness"), QJsonObject{{s("baseColorTexture"), QJsonObject{{s("index"), tex}}}}}});
}

} // namespace

TEST(ModelMaterials, SharedMaterialGivesOneInstanceOnlyInDetailedMode)
{
    GltfTestWriter w;
    const int material = w.append(s("materials"), QJsonObject{{s("doubleSided"), true}});
    const QJsonObject attributes = triangle(w);
    w.append(s("meshes"), QJsonObject{{s("primitives"), QJsonArray{primitive(attributes, material), primitive(attributes, material)}}});
    addNode(w, 0);

    ModelDecodeHarness plain;
    ASSERT_EQ(plain.run(w), "ok");
    ASSERT_EQ(plain.model().materials->instances.size(), 2u);
    EXPECT_EQ(plain.model().materials->instances[0].flags, float(0x10));
    ASSERT_EQ(plain.model().materials->ranges.size(), 2u);
    EXPECT_EQ(plain.model().materials->ranges[1].firstVertex, 3u);
    EXPECT_EQ(plain.model().materials->ranges[1].materialIndex, 1u);

    ModelDecodeHarness detailed;
    detailed.limits.detailedMaterials = true;
    ASSERT_EQ(detailed.run(w), "ok");
    ASSERT_EQ(detailed.model().materials->instances.size(), 1u);
    EXPECT_EQ(detailed.model().materials->instances[0].flags, float(0x10 | 0x4000));
}

TEST(ModelMaterials, MirroredNodeFlagsAndSplitsDetailedInstances)
{
    GltfTestWriter w;
    const int material = w.append(s("materials"), QJsonObject{});
    w.append(s("meshes"), QJsonObject{{s("primitives"), QJsonArray{QJsonValue(primitive(triangle(w), material))}}});
    addNode(w, 0);
    addNode(w, 0, QJsonArray{-1, 1, 1});
    ModelDecodeHarness plain;
    ASSERT_EQ(plain.run(w), "ok");
    EXPECT_EQ(plain.model().materials->instances[1].flags, float(0x100));
    // Mirrored vertices keep the source corner order; the normal flips.
    EXPECT_EQ(plain.model().vertices[5].normal[2], -1.0f);
    ModelDecodeHarness detailed;
    detailed.limits.detailedMaterials = true;
    ASSERT_EQ(detailed.run(w), "ok");
    EXPECT_EQ(detailed.model().materials->instances.size(), 2u);
}

TEST(ModelMaterials, BlendedTriangleLimit)
{
    GltfTestWriter w;
    const int material = w.append(s("materials"), QJsonObject{{s("alphaMode"), s("BLEND")}});
    std::vector<std::uint16_t> indices;
    for (int t = 0; t < 3000; ++t)
        indices.insert(indices.end(), {0, 1, 2});
    const QJsonObject attributes = triangle(w);
    const int index = w.addAccessor(w.addView(GltfTestWriter::bytesOf(indices)), kUnsignedShort, 9000, s("SCALAR"));
    w.append(s("meshes"), QJsonObject{{s("primitives"), QJsonArray{primitive(attributes, material, index),
                                                                     primitive(attributes, material, index),
                                                                     primitive(attributes, material, index)}}});
    addNode(w, 0);
    ModelDecodeHarness h;
    EXPECT_EQ(h.run(w), "Transparent geometry exceeds 8192 triangles.");
    EXPECT_EQ(h.model().materials->instances.size(), 2u);
    EXPECT_EQ(h.model().materials->instances[0].flags, float(0x200));
}

TEST(ModelMaterials, BaseColorWeightAndAlphaCutoff)
{
    struct Case {
        QJsonObject material;
        bool detailed;
        const char* expected;
        float baseScale;
    };
    const QJsonObject weight0{{s("extras"), QJsonObject{{s("vantrelBaseColorWeight"), 0}}}};
    const QJsonObject weight15{{s("extras"), QJsonObject{{s("vantrelBaseColorWeight"), 1.5}}}};
    const QJsonObject weight1{{s("extras"), QJsonObject{{s("vantrelBaseColorWeight"), 1}}}};
    const QJsonObject weightText{{s("extras"), QJsonObject{{s("vantrelBaseColorWeight"), s("0.5")}}}};
    const Case cases[] = {
        {weight0, true, "Base color texture weight must be 0..1 (exclusive zero)", 1},
        {weight15, true, "Base color texture weight must be 0..1 (exclusive zero)", 1},
        {weightText, true, "Base color texture weight must be 0..1 (exclusive zero)", 1},
        {weight1, true, "ok", -1},
        {weight15, false, "ok", 1},
        {QJsonObject{{s("alphaMode"), s("MASK")}, {s("alphaCutoff"), -0.5}}, false, "ok", 1},
        {QJsonObject{{s("alphaMode"), s("MASK")}, {s("alphaCutoff"), 1.5}}, false, "Invalid alpha cutoff.", 1},
        {QJsonObject{{s("alphaMode"), s("OPAQUE")}, {s("alphaCutoff"), 1.5}}, false, "ok", 1},
        {QJsonObject{{s("pbrMetallicRoughness"), QJsonObject{{s("baseColorFactor"), QJsonArray{1, 1, 1.5, 1}}}}}, false,
         "Invalid base color.", 1},
        {QJsonObject{{s("pbrMetallicRoughness"), QJsonObject{{s("roughnessFactor"), -0.1}}}}, false,
         "Invalid metallic/roughness factor.", 1},
        {QJsonObject{{s("emissiveFactor"), QJsonArray{0, -1, 0}}}, false, "Invalid emissive factor.", 1},
    };
    for (const Case& c : cases) {
        GltfTestWriter w;
        const int material = w.append(s("materials"), c.material);
        w.append(s("meshes"), QJsonObject{{s("primitives"), QJsonArray{QJsonValue(primitive(triangle(w), material))}}});
        addNode(w, 0);
        ModelDecodeHarness h;
        h.limits.detailedMaterials = c.detailed;
        EXPECT_EQ(h.run(w), c.expected) << QJsonDocument(c.material).toJson().toStdString();
        if (std::string(c.expected) == "ok")
            EXPECT_EQ(h.model().materials->instances[0].textures[0].scale, c.baseScale);
    }
    GltfTestWriter w;
    const int material = w.append(s("materials"), QJsonObject{{s("alphaMode"), s("MASK")}, {s("alphaCutoff"), -0.5}});
    w.append(s("meshes"), QJsonObject{{s("primitives"), QJsonArray{QJsonValue(primitive(triangle(w), material))}}});
    addNode(w, 0);
    ModelDecodeHarness h;
    ASSERT_EQ(h.run(w), "ok");
    EXPECT_EQ(h.model().materials->instances[0].alphaCutoff, -0.5f);
}

TEST(ModelMaterials, InstanceLimit)
{
    for (int count : {256, 257}) {
        GltfTestWriter w;
        const QJsonObject attributes = triangle(w);
        QJsonArray primitives;
        for (int i = 0; i < count; ++i)
            primitives.append(primitive(attributes, -1));
        w.append(s("meshes"), QJsonObject{{s("primitives"), primitives}});
        addNode(w, 0);
        ModelDecodeHarness h;
        EXPECT_EQ(h.run(w), count == 256 ? "ok" : "At most 256 material instances are supported.");
    }
}

TEST(ModelMaterials, UntexturedAtlasDecodesBack)
{
    GltfTestWriter w;
    const QJsonObject attributes = triangle(w);
    w.append(s("meshes"), QJsonObject{{s("primitives"), QJsonArray{primitive(attributes, -1), primitive(attributes, -1),
                                                                     primitive(attributes, -1)}}});
    addNode(w, 0);
    ModelDecodeHarness h;
    ASSERT_EQ(h.run(w), "ok");
    const ModelMaterials& m = *h.model().materials;
    ASSERT_EQ(m.instances.size(), 3u);
    EXPECT_EQ(m.atlas.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(m.atlas.width(), 32);
    const int rows = (30 * 3 + 31) / 32;
    EXPECT_EQ(m.atlas.height(), 1 + rows);
    EXPECT_EQ(m.atlas.pixelColor(0, 0), QColor(Qt::white));
    for (std::size_t i = 0; i < m.instances.size(); ++i) {
        const ModelMaterialInstance& instance = m.instances[i];
        EXPECT_EQ(instance.metadataTexel[0], float((30 * i) % 32));
        EXPECT_EQ(instance.metadataTexel[1], float(1 + (30 * i) / 32));
        for (int t = 0; t < 30; ++t) {
            const float expected = (t % 6 == 5) ? 1.0f : 0.0f; // scale 1, everything else 0
            EXPECT_EQ(readMetadataFloat(m.atlas, 1, 30 * i + t), expected) << i << "/" << t;
        }
    }
    // Texels after the last block stay white.
    EXPECT_EQ(m.atlas.pixelColor(31, 3), QColor(Qt::white));
    ASSERT_EQ(m.ranges.size(), 3u);
}

TEST(ModelMaterials, TextureSlotSamplerAndMipCopies)
{
    GltfTestWriter w;
    const int material = texturedMaterial(w, Vantrel3DTest::patternImage(64, 32));
    w.append(s("meshes"), QJsonObject{{s("primitives"), QJsonArray{QJsonValue(primitive(triangle(w, true), material))}}});
    addNode(w, 0);

    ModelDecodeHarness plain;
    ASSERT_EQ(plain.run(w), "ok");
    const ModelMaterialInstance& p = plain.model().materials->instances[0];
    EXPECT_EQ(p.flags, float(0x40));
    EXPECT_EQ(p.textures[0].x, 1.0f);
    EXPECT_EQ(p.textures[0].w, 64.0f);
    EXPECT_EQ(p.textures[0].samplerCode, float(1 + 4 * 2 + 16 + 32));
    const QImage& atlas = plain.model().materials->atlas;
    EXPECT_EQ(atlas.width(), 66);
    EXPECT_FLOAT_EQ(p.baseColorRect[0], 1.0f / 66);
    EXPECT_FLOAT_EQ(p.baseColorRect[3], 32.0f / atlas.height());
    EXPECT_EQ(atlas.copy(1, 1, 64, 32), Vantrel3DTest::patternImage(64, 32));

    ModelDecodeHarness detailed;
    detailed.limits.detailedMaterials = true;
    ASSERT_EQ(detailed.run(w), "ok");
    const auto& rects = detailed.state->mipRects.at({1, 1});
    ASSERT_EQ(rects.size(), 6u);
    const QSize sizes[] = {{32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rects[i].size(), sizes[i]) << i;
    EXPECT_EQ(rects[0].topLeft(), QPoint(1, 35));
    const QImage& big = detailed.model().materials->atlas;
    const int used = static_cast<int>(detailed.model().materials->instances[0].metadataTexel[1]);
    for (int level = 0; level < 12; ++level) {
        const QRect& r = rects[std::min(level, 5)];
        const std::uint64_t t = 30 + 4 * level; // base colour slot first
        EXPECT_EQ(readMetadataFloat(big, used, t), float(r.x())) << level;
        EXPECT_EQ(readMetadataFloat(big, used, t + 1), float(r.y())) << level;
        EXPECT_EQ(readMetadataFloat(big, used, t + 2), float(r.width())) << level;
        EXPECT_EQ(readMetadataFloat(big, used, t + 3), float(r.height())) << level;
    }
    // The normal slot has no texture: all its mip texels are 0.
    for (int k = 0; k < 48; ++k)
        EXPECT_EQ(readMetadataFloat(big, used, 30 + 48 + k), 0.0f);
}
