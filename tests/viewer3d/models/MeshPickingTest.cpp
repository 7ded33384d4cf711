#include "viewer3d/models/MeshPicking.h"

#include "globe/tiles/Vec3.h"
#include "support/viewer3d/models/MeshPickingFixtures.h"
#include "viewer3d/models/GlobeSceneMeshPicking.h"
#include "viewer3d/models/GltfModelRecord.h"
#include "viewer3d/models/GltfPropertyTable.h"
#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileFeatureStyle.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMatrix4x4>
#include <QVector3D>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace MeshPickingTest {

using namespace Vantrel3D;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kDoubleSided = ModelMaterialInstance::DoubleSided;
constexpr int kTextured = ModelMaterialInstance::Textured;
constexpr int kReversed = ModelMaterialInstance::Mirrored;
constexpr int kBlended = ModelMaterialInstance::Blended;
constexpr int kNeverPicked = ModelMaterialInstance::PointMaterial;

TerrainVertex vertexOf(float x, float y, float z, float u = 0.0f, float v = 0.0f, float opacity = 1.0f)
{
    TerrainVertex vertex;
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    vertex.texcoord[0] = u;
    vertex.texcoord[1] = v;
    vertex.morphHeightUv[0] = opacity;
    return vertex;
}

ModelMaterialInstance materialOf(int flags = 0, float cutoff = -1.0f, float baseOpacity = 1.0f)
{
    ModelMaterialInstance material;
    material.flags = float(flags);
    material.alphaCutoff = cutoff;
    material.baseColorFactor[3] = baseOpacity;
    return material;
}

// A model assembled triangle by triangle.
struct ModelBuilder {
    PlacedModel model;
    std::shared_ptr<ModelMaterials> materials = std::make_shared<ModelMaterials>();

    ModelBuilder() { model.materials = materials; }

    std::uint32_t triangle(const TerrainVertex& a, const TerrainVertex& b, const TerrainVertex& c)
    {
        const auto first = std::uint32_t(model.vertices.size());
        model.vertices.push_back(a);
        model.vertices.push_back(b);
        model.vertices.push_back(c);
        return first;
    }
    // Two triangles over [0, 1]^2 at height z, counter-clockwise seen from +z.
    std::uint32_t quad(float z, float opacity = 1.0f)
    {
        const std::uint32_t first = triangle(vertexOf(0, 0, z, 0, 0, opacity), vertexOf(1, 0, z, 1, 0, opacity),
                                             vertexOf(0, 1, z, 0, 1, opacity));
        triangle(vertexOf(1, 0, z, 1, 0, opacity), vertexOf(1, 1, z, 1, 1, opacity), vertexOf(0, 1, z, 0, 1, opacity));
        return first;
    }
    std::uint32_t material(const ModelMaterialInstance& instance)
    {
        materials->instances.push_back(instance);
        return std::uint32_t(materials->instances.size() - 1);
    }
    void range(std::uint32_t first, std::uint32_t count, std::uint32_t materialIndex)
    {
        materials->ranges.push_back({first, count, materialIndex});
    }
    void feature(std::uint64_t first, std::uint64_t count)
    {
        TileContentRange content;
        content.firstVertex = first;
        content.vertexCount = count;
        model.tileContents.push_back(content);
    }
    // One feature and one range of one material over every vertex.
    void coverAll(const ModelMaterialInstance& instance)
    {
        range(0, std::uint32_t(model.vertices.size()), material(instance));
        feature(0, model.vertices.size());
    }
};

struct PickOptions {
    double minDistance = 0.0;
    double maxDistance = 1000.0;
    float verticalScale = 1.0f;
    PickedVertex* picked = nullptr;
    TileFeatureStyle style;
    const PickPixelProjection* projection = nullptr;
    PickTriangleFilter filter;
};

// A ray straight down (-z) from height 5 through (x, y).
PlacedModelPick pickDown(const PlacedModel& model, float x, float y, const PickOptions& options = {})
{
    return pickPlacedModel(model, Vec3f{x, y, 5.0f}, Vec3f{0.0f, 0.0f, -2.0f}, options.minDistance,
                           options.maxDistance, options.verticalScale, options.picked, options.style,
                           options.projection, options.filter);
}

// 4 x 4 atlas: columns alternate opaque / clear in rows 0-2, row 3 is clear.
QImage patternAtlas()
{
    QImage atlas(4, 4, QImage::Format_RGBA8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            atlas.setPixelColor(x, y, QColor(200, 100, 50, (y < 3 && x % 2 == 0) ? 255 : 0));
    return atlas;
}

void setRegion(ModelMaterialInstance& material, float x, float y, float w, float h, int samplerCode)
{
    ModelTextureSlot& slot = material.textures[ModelMaterialInstance::BaseColor];
    slot.x = x;
    slot.y = y;
    slot.w = w;
    slot.h = h;
    slot.samplerCode = float(samplerCode);
}

// ---------------------------------------------------------------------------
// The walk

TEST(MeshPicking, HitsTheUnitQuadWithDistanceFeatureAndNearestVertex)
{
    ModelBuilder b;
    b.quad(0.0f);
    b.range(0, 6, b.material(materialOf()));
    b.feature(0, 3);
    b.feature(3, 3);

    PickedVertex picked{99, true};
    PickOptions options;
    options.picked = &picked;
    PlacedModelPick pick = pickDown(b.model, 0.25f, 0.25f, options);
    ASSERT_TRUE(pick.hit);
    EXPECT_EQ(pick.distance, 5.0); // along the unit direction, not the given one of length 2
    EXPECT_EQ(pick.featureIndex, 0u);
    ASSERT_TRUE(picked.found);
    EXPECT_EQ(picked.vertex, 0u);

    pick = pickDown(b.model, 0.9f, 0.8f, options);
    ASSERT_TRUE(pick.hit);
    EXPECT_EQ(pick.featureIndex, 1u);
    EXPECT_EQ(picked.vertex, 4u); // corner (1, 1) of the second triangle

    pick = pickDown(b.model, 0.1f, 0.7f, options);
    ASSERT_TRUE(pick.hit);
    EXPECT_EQ(picked.vertex, 2u); // corner (0, 1) of the first triangle

    picked = {7, true};
    pick = pickDown(b.model, 1.5f, 0.5f, options);
    EXPECT_FALSE(pick.hit);
    EXPECT_FALSE(picked.found);
}

TEST(MeshPicking, SharedEdgeKeepsTheFirstTriangleWalked)
{
    // The diagonal of the quad is shared; a ray through its midpoint hits both
    // triangles at exactly the same distance.
    for (const bool secondFirst : {false, true}) {
        ModelBuilder b;
        b.quad(0.0f);
        const std::uint32_t m0 = b.material(materialOf());
        const std::uint32_t m1 = b.material(materialOf());
        if (secondFirst) {
            b.range(3, 3, m1);
            b.range(0, 3, m0);
        } else {
            b.range(0, 3, m0);
            b.range(3, 3, m1);
        }
        b.feature(0, 3);
        b.feature(3, 3);
        PickedVertex picked;
        PickOptions options;
        options.picked = &picked;
        const PlacedModelPick pick = pickDown(b.model, 0.5f, 0.5f, options);
        ASSERT_TRUE(pick.hit);
        EXPECT_EQ(pick.distance, 5.0);
        EXPECT_EQ(pick.featureIndex, secondFirst ? 1u : 0u) << secondFirst;
        EXPECT_EQ(picked.vertex / 3, secondFirst ? 1u : 0u);
    }
}

TEST(MeshPicking, FacingFollowsDoubleSidedAndReversedFlags)
{
    struct Case {
        bool clockwise; // seen from the ray's side
        int flags;
        bool hit;
    };
    const Case cases[] = {
        {false, 0, true},
        {true, 0, false},
        {true, kDoubleSided, true},
        {false, kReversed, false},
        {true, kReversed, true},
        {false, kReversed | kDoubleSided, true},
        {true, kReversed | kDoubleSided, true},
        {false, kDoubleSided | kNeverPicked, false},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        if (c.clockwise)
            b.triangle(vertexOf(0, 0, 0), vertexOf(0, 1, 0), vertexOf(1, 0, 0));
        else
            b.triangle(vertexOf(0, 0, 0), vertexOf(1, 0, 0), vertexOf(0, 1, 0));
        b.coverAll(materialOf(c.flags));
        EXPECT_EQ(pickDown(b.model, 0.2f, 0.2f).hit, c.hit) << c.clockwise << " flags " << c.flags;
    }
}

TEST(MeshPicking, RefusedOpacityLetsTheRayGoOn)
{
    struct Case {
        float vertexOpacity;
        float baseOpacity;
        float cutoff;
        int flags;
        double distance; // 4: the near quad, 5: the far one
    };
    const Case cases[] = {
        {0.4f, 1.0f, 0.5f, 0, 5.0},
        {0.6f, 1.0f, 0.5f, 0, 4.0},
        {1.0f, 0.4f, 0.5f, 0, 5.0},
        {1.0f, 0.5f, 0.49f, 0, 4.0},
        {0.0f, 1.0f, -1.0f, 0, 4.0}, // negative cutoff: opaque whatever the opacity
        {0.0f, 1.0f, -1.0f, kBlended, 5.0},
        {0.01f, 1.0f, -1.0f, kBlended, 4.0},
        {0.4f, 1.0f, 0.5f, kBlended, 4.0}, // blended tests value > 0 only
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.quad(1.0f, c.vertexOpacity);
        b.quad(0.0f);
        b.range(0, 6, b.material(materialOf(c.flags, c.cutoff, c.baseOpacity)));
        b.range(6, 6, b.material(materialOf()));
        b.feature(0, 12);
        const PlacedModelPick pick = pickDown(b.model, 0.3f, 0.3f);
        ASSERT_TRUE(pick.hit);
        EXPECT_EQ(pick.distance, c.distance) << c.vertexOpacity << " " << c.baseOpacity << " " << c.flags;
    }
}

TEST(MeshPicking, VertexOpacityIsInterpolatedAtTheHit)
{
    ModelBuilder b;
    b.triangle(vertexOf(0, 0, 0, 0, 0, 0.0f), vertexOf(1, 0, 0, 0, 0, 1.0f), vertexOf(0, 1, 0, 0, 0, 0.5f));
    b.coverAll(materialOf(0, 0.5f));
    const ModelMaterialInstance& material = b.materials->instances[0];
    struct Case {
        double u, v;
        bool solid;
    };
    const Case cases[] = {{0.0, 0.0, false}, {1.0, 0.0, true}, {0.0, 1.0, true}, {0.4, 0.1, false}, {0.5, 0.0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(acceptMaterialHit(b.model, material, 0, c.u, c.v, nullptr, 1.0f), c.solid) << c.u << " " << c.v;
    EXPECT_FALSE(acceptMaterialHit(b.model, material, 1, 1.0, 0.0, nullptr, 1.0f)) << "triangle past the list";
}

TEST(MeshPicking, DistanceWindowIsInclusiveAndBadLimitsGiveNoHit)
{
    ModelBuilder b;
    b.quad(0.0f);
    b.coverAll(materialOf());
    struct Case {
        double minDistance, maxDistance;
        bool hit;
    };
    const Case cases[] = {
        {0.0, 5.0, true},
        {0.0, std::nextafter(5.0, 0.0), false},
        {5.0, 10.0, true},
        {std::nextafter(5.0, 10.0), 10.0, false},
        {-3.0, 10.0, true},
        {0.0, 0.0, false},
        {0.0, -1.0, false},
        {kNaN, 10.0, false},
        {0.0, kNaN, false},
        {0.0, kInf, false},
        {-kInf, 10.0, false},
    };
    for (const Case& c : cases) {
        PickOptions options;
        options.minDistance = c.minDistance;
        options.maxDistance = c.maxDistance;
        EXPECT_EQ(pickDown(b.model, 0.3f, 0.3f, options).hit, c.hit) << c.minDistance << " " << c.maxDistance;
    }
}

TEST(MeshPicking, BadRaysScalesAndModelsGiveNoHit)
{
    ModelBuilder b;
    b.quad(0.0f);
    b.coverAll(materialOf());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vec3f direction;
        float verticalScale;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1.0f}, {{0, 0, nan}, 1.0f}, {{0, 0, -inf}, 1.0f}, {{0, 0, -1}, 0.0f},
        {{0, 0, -1}, -1.0f}, {{0, 0, -1}, nan}, {{0, 0, -1}, inf},
    };
    for (const Case& c : cases) {
        PickedVertex picked{3, true};
        const PlacedModelPick pick = pickPlacedModel(b.model, Vec3f{0.3f, 0.3f, 5.0f}, c.direction, 0.0, 100.0,
                                                     c.verticalScale, &picked, {}, nullptr, {});
        EXPECT_FALSE(pick.hit) << c.direction.z << " " << c.verticalScale;
        EXPECT_FALSE(picked.found);
    }
    PlacedModel bare = b.model;
    bare.materials.reset();
    EXPECT_FALSE(pickDown(bare, 0.3f, 0.3f).hit);
    EXPECT_TRUE(pickDown(b.model, 0.3f, 0.3f).hit);
}

TEST(MeshPicking, VerticalScaleStretchesVertexHeights)
{
    ModelBuilder b;
    b.triangle(vertexOf(0, 1, 0), vertexOf(0, 1, 1), vertexOf(1, 1, 0));
    b.coverAll(materialOf(kDoubleSided));
    for (const float scale : {1.0f, 2.0f, 0.5f}) {
        const PlacedModelPick pick = pickPlacedModel(b.model, Vec3f{0.2f, 10.0f, 0.2f}, Vec3f{0.0f, -1.0f, 0.0f},
                                                     0.0, 100.0, scale, nullptr, {}, nullptr, {});
        ASSERT_TRUE(pick.hit) << scale;
        EXPECT_EQ(pick.distance, 10.0 - scale);
    }
}

TEST(MeshPicking, TriangleFilterTestsOneTriangleAndIgnoresOpacity)
{
    // Vertex 0 is unused; the range starts at vertex 1, so its triangles start
    // at vertices 1 (triangle index 0) and 4 (triangle index 1).
    ModelBuilder b;
    b.model.vertices.push_back(vertexOf(9, 9, 9));
    b.triangle(vertexOf(0, 0, 1), vertexOf(1, 0, 1), vertexOf(0, 1, 1));
    b.triangle(vertexOf(0, 0, 0, 0, 0, 0.0f), vertexOf(1, 0, 0, 0, 0, 0.0f), vertexOf(0, 1, 0, 0, 0, 0.0f));
    b.model.vertices[1].morphHeightUv[0] = 1.0f;
    b.range(1, 6, b.material(materialOf(0, 0.5f)));
    b.feature(0, 7);
    struct Case {
        bool enabled;
        std::uint64_t triangle;
        bool hit;
        double distance;
    };
    const Case cases[] = {
        {false, 0, true, 4.0},
        {true, 0, true, 4.0},
        {true, 1, true, 5.0}, // opacity 0 under cutoff 0.5, accepted all the same
        {true, 2, false, 0.0},
        {true, std::uint64_t(1) << 63, false, 0.0},
        {true, std::numeric_limits<std::uint64_t>::max(), false, 0.0},
    };
    for (const Case& c : cases) {
        PickOptions options;
        options.filter = {c.triangle, c.enabled};
        const PlacedModelPick pick = pickDown(b.model, 0.2f, 0.2f, options);
        EXPECT_EQ(pick.hit, c.hit) << c.enabled << " " << c.triangle;
        if (c.hit)
            EXPECT_EQ(pick.distance, c.distance) << c.triangle;
    }
    // The far triangle alone is refused without the filter.
    b.model.vertices[1].morphHeightUv[0] = 0.0f;
    b.model.vertices[2].morphHeightUv[0] = 0.0f;
    b.model.vertices[3].morphHeightUv[0] = 0.0f;
    EXPECT_FALSE(pickDown(b.model, 0.2f, 0.2f).hit);
}

TEST(MeshPicking, FeatureIndexComesFromTheFirstFeatureHoldingTheTriangle)
{
    struct Case {
        std::vector<std::array<std::uint64_t, 2>> features;
        bool hit;
        double distance;
        std::uint64_t feature;
    };
    // Triangle 0 lies at z = 1, triangle 1 under it at z = 0.
    const Case cases[] = {
        {{}, false, 0.0, 0},
        {{{0, 6}}, true, 4.0, 0},
        {{{3, 3}, {0, 3}}, true, 4.0, 1},        // unordered list
        {{{0, 6}, {0, 3}}, true, 4.0, 0},        // overlapping: the first in the list
        {{{3, 3}}, true, 5.0, 0},                // triangle 0 has no feature: not pickable
        {{{0, 0}, {1, 2}, {3, 3}}, true, 5.0, 2}, // ranges that hold vertices 1, 2 only
        {{{0, 3}, {3, 3}, {9, 100}}, true, 4.0, 0},
        {{{std::numeric_limits<std::uint64_t>::max(), 5}, {0, 3}}, true, 4.0, 1},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.triangle(vertexOf(0, 0, 1), vertexOf(1, 0, 1), vertexOf(0, 1, 1));
        b.triangle(vertexOf(0, 0, 0), vertexOf(1, 0, 0), vertexOf(0, 1, 0));
        b.range(0, 6, b.material(materialOf()));
        for (const auto& f : c.features)
            b.feature(f[0], f[1]);
        const PlacedModelPick pick = pickDown(b.model, 0.2f, 0.2f);
        ASSERT_EQ(pick.hit, c.hit) << c.features.size();
        if (c.hit) {
            EXPECT_EQ(pick.distance, c.distance) << c.features.size();
            EXPECT_EQ(pick.featureIndex, c.feature) << c.features.size();
        }
    }
}

TEST(MeshPicking, FeatureStyleHidesFilteredTriangles)
{
    ModelBuilder b;
    b.triangle(vertexOf(0, 0, 1), vertexOf(1, 0, 1), vertexOf(0, 1, 1));
    b.triangle(vertexOf(0, 0, 0), vertexOf(1, 0, 0), vertexOf(0, 1, 0));
    b.coverAll(materialOf());
    auto table = std::make_shared<GltfPropertyTable>();
    table->rows = {QJsonObject{{QStringLiteral("kind"), QStringLiteral("Roof")}},
                   QJsonObject{{QStringLiteral("kind"), QStringLiteral("wall")}}};
    GltfModelRecord record;
    record.featureCount = 2;
    record.propertyTable = table;
    record.featureIds = {0, 0, 0, 1, 1, 1};
    b.model.featureRecords.push_back(record);

    struct Case {
        const char* filterField;
        const char* contains;
        const char* colorField;
        bool hit;
        double distance;
    };
    const Case cases[] = {
        {"", "", "", true, 4.0},
        {"kind", "WALL", "", true, 5.0},
        {"kind", "roof", "", true, 4.0},
        {"kind", "glass", "", false, 0.0},
        {"height", "1", "", false, 0.0}, // a missing attribute hides
        {"", "", "kind", true, 4.0},     // colour only: nothing hidden
        {"kind", "", "", true, 4.0},     // filter without text: inactive
    };
    for (const Case& c : cases) {
        PickOptions options;
        options.style.filterField = QString::fromLatin1(c.filterField);
        options.style.contains = QString::fromLatin1(c.contains);
        options.style.colorField = QString::fromLatin1(c.colorField);
        const PlacedModelPick pick = pickDown(b.model, 0.2f, 0.2f, options);
        EXPECT_EQ(pick.hit, c.hit) << c.filterField << " " << c.contains;
        if (c.hit)
            EXPECT_EQ(pick.distance, c.distance) << c.contains;
    }
}

TEST(MeshPicking, RangeNamingAMissingMaterialThrowsOutOfRange)
{
    ModelBuilder b;
    b.quad(0.0f);
    b.feature(0, 6);
    b.range(0, 6, 3);
    EXPECT_THROW(pickDown(b.model, 0.3f, 0.3f), std::out_of_range);
}

// 32-bit range sums near 2^32 would wrap and walk off the vertex list.
TEST(MeshPicking, RangeArithmeticDoesNotWrapNearTwoToThe32)
{
    struct Case {
        std::uint32_t first, count;
        bool firstTriangle, secondTriangle;
    };
    const Case cases[] = {
        {0xFFFFFFFEu, 6, false, false},
        {0xFFFFFFFDu, 9, false, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, false, false},
        {4, 6, false, false}, // first + 2 reaches the vertex count
        {0, 0xFFFFFFFFu, true, true},
        {3, 0xFFFFFFFEu, false, true},
        {0, 5, true, false}, // a partial triangle is not walked
        {1, 6, false, false}, // vertices 1-3 and 4-6: the second passes the list
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.quad(0.0f);
        b.feature(0, 6);
        b.range(c.first, c.count, b.material(materialOf()));
        EXPECT_EQ(pickDown(b.model, 0.2f, 0.2f).hit, c.firstTriangle) << std::hex << c.first << " " << c.count;
        EXPECT_EQ(pickDown(b.model, 0.7f, 0.7f).hit, c.secondTriangle) << std::hex << c.first << " " << c.count;
    }
}

// ---------------------------------------------------------------------------
// Texture sampling

TEST(MeshPicking, WrapTexelCoordinateModes)
{
    struct Case {
        double c;
        int n, mode, expected;
    };
    const Case cases[] = {
        {4, 4, 2, 3},  {-1, 4, 2, 0},  {5, 4, 2, 2},   {7, 4, 2, 0},  {8, 4, 2, 0},  {-5, 4, 2, 3},
        {-3, 4, 1, 0}, {9, 4, 1, 3},   {2, 4, 1, 2},   {-1, 4, 0, 3}, {4, 4, 0, 0},  {-4, 4, 0, 0},
        {-1, 4, 3, 3}, {6, 4, 3, 2},   {2.7, 4, 0, 2}, {0, 1, 2, 0},  {-1, 1, 2, 0}, {3, 0, 0, 0},
        {3, -2, 1, 0}, {kNaN, 4, 0, 0}, {kInf, 4, 1, 0},
        {-2147483648.0, 2147483647, 0, 2147483646},
        {3221225472.0, 2147483647, 2, 1073741821},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapTexelCoordinate(c.c, c.n, c.mode), c.expected) << c.c << " " << c.n << " mode " << c.mode;

    // Finite but huge coordinates stay defined in every mode (UBSan checks the
    // conversions) and land inside the texture.
    for (const double c : {1e30, -1e30, 1.7e308, -1.7e308}) {
        for (int mode = 0; mode < 4; ++mode) {
            const int texel = wrapTexelCoordinate(c, 4, mode);
            EXPECT_GE(texel, 0) << c << " mode " << mode;
            EXPECT_LE(texel, 3) << c << " mode " << mode;
        }
        EXPECT_EQ(wrapTexelCoordinate(c, 4, 1), c > 0 ? 3 : 0);
    }
}

TEST(MeshPicking, AtlasTexelAlphaWrapsInsideTheRegion)
{
    const QImage atlas = patternAtlas();
    const QRect whole(0, 0, 4, 4);
    struct Case {
        QRect region;
        int flags;
        double x, y;
        float alpha;
    };
    const Case cases[] = {
        {whole, 0, 0, 0, 1.0f},  {whole, 0, 1, 0, 0.0f},  {whole, 0, -1, 0, 0.0f}, {whole, 1, -1, 0, 1.0f},
        {whole, 2, -1, 0, 1.0f}, {whole, 0, 4, 0, 1.0f},  {whole, 1, 4, 0, 0.0f},  {whole, 2, 4, 0, 0.0f},
        {whole, 0, 0, -1, 0.0f}, {whole, 4, 0, -1, 1.0f}, {whole, 8, 0, -1, 1.0f}, {whole, 1, 0, -1, 0.0f},
        {QRect(2, 0, 2, 4), 0, 0, 0, 1.0f}, {QRect(2, 0, 2, 4), 0, 1, 0, 0.0f}, {QRect(2, 0, 2, 4), 0, 2, 0, 1.0f},
        {QRect(3, 0, 4, 4), 0, 1, 0, 0.0f}, // texel off the atlas
        {QRect(0, 0, 0, 4), 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(atlasTexelAlpha(atlas, c.region, c.flags, c.x, c.y), c.alpha)
            << c.region.x() << " " << c.flags << " " << c.x << " " << c.y;
    EXPECT_EQ(atlasTexelAlpha(QImage(), whole, 0, 0, 0), 0.0f);
    QImage partly(1, 1, QImage::Format_ARGB32);
    partly.fill(QColor(0, 0, 0, 51));
    EXPECT_FLOAT_EQ(atlasTexelAlpha(partly, QRect(0, 0, 1, 1), 0, 0, 0), 0.2f);
}

TEST(MeshPicking, TexturedOpacityUsesNearestBilinearAndWrapModes)
{
    // Texture coordinates (0, 0), (1, 0), (0, 1) over a 4 x 4 region: s = 4u, r = 4v.
    struct Case {
        double s, r;
        int sampler;
        int flags;
        float cutoff;
        float vertexOpacity;
        bool solid;
    };
    const int nearest = 48;
    const Case cases[] = {
        {0.5, 0.5, nearest, 0, 0.5f, 1.0f, true},
        {1.5, 0.5, nearest, 0, 0.5f, 1.0f, false},
        {1.0, 0.5, nearest, 0, 0.5f, 1.0f, false},
        {1.0, 1.0, 0, 0, 0.5f, 1.0f, true}, // bilinear: half of an opaque texel
        {1.2, 1.0, 0, 0, 0.5f, 1.0f, false},
        {1.25, 1.5, 0, kBlended, -1.0f, 1.0f, true},
        {1.25, 1.5, nearest, kBlended, -1.0f, 1.0f, false},
        // One nearest flag without a footprint: both samples must pass.
        {1.0, 1.0, 16, 0, 0.5f, 1.0f, false},
        {1.0, 1.0, 32, 0, 0.5f, 1.0f, false},
        {0.5, 1.5, 16, 0, 0.5f, 1.0f, true},
        // Wrap along u at texel -1 and texel 4.
        {-0.5, 0.5, nearest, 0, 0.5f, 1.0f, false},
        {-0.5, 0.5, nearest | 1, 0, 0.5f, 1.0f, true},
        {-0.5, 0.5, nearest | 2, 0, 0.5f, 1.0f, true},
        {4.5, 0.5, nearest, 0, 0.5f, 1.0f, true},
        {4.5, 0.5, nearest | 1, 0, 0.5f, 1.0f, false},
        {4.5, 0.5, nearest | 2, 0, 0.5f, 1.0f, false},
        // Wrap along v at texel -1.
        {0.5, -0.5, nearest, 0, 0.5f, 1.0f, false},
        {0.5, -0.5, nearest | 4, 0, 0.5f, 1.0f, true},
        {0.5, -0.5, nearest | 8, 0, 0.5f, 1.0f, true},
        // The sample is multiplied by the vertex opacity.
        {0.5, 0.5, nearest, 0, 0.5f, 0.6f, true},
        {0.5, 0.5, nearest, 0, 0.5f, 0.4f, false},
        // Huge texel coordinates stay defined (1e30 is a multiple of 4).
        {1e30, 0.5, nearest, kBlended, -1.0f, 1.0f, true},
        {-1e30, 0.5, 0, kBlended, -1.0f, 1.0f, true},
        {-1e30, 0.5, nearest | 1, kBlended, -1.0f, 1.0f, true},
        {1e30, 0.5, nearest | 1, kBlended, -1.0f, 1.0f, false},
        {1e30, 0.5, nearest | 2, kBlended, -1.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.triangle(vertexOf(0, 0, 0, 0, 0, c.vertexOpacity), vertexOf(1, 0, 0, 1, 0, c.vertexOpacity),
                   vertexOf(0, 1, 0, 0, 1, c.vertexOpacity));
        ModelMaterialInstance material = materialOf(kTextured | c.flags, c.cutoff);
        setRegion(material, 0, 0, 4, 4, c.sampler);
        b.coverAll(material);
        b.materials->atlas = patternAtlas();
        const double u = c.s / 4.0;
        const double v = c.r / 4.0;
        EXPECT_EQ(acceptMaterialHit(b.model, b.materials->instances[0], 0, u, v, nullptr, 1.0f), c.solid)
            << c.s << " " << c.r << " sampler " << c.sampler;
    }
}

TEST(MeshPicking, TextureRegionOutsideTheAtlasRefusesEveryHit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 4> region;
        bool solid;
    };
    const Case cases[] = {
        {{0, 0, 4, 4}, true},
        {{0.9f, 0.9f, 4.9f, 4.9f}, true}, // truncated to 0, 0, 4, 4
        {{-1, 0, 4, 4}, false},
        {{0, -1, 4, 4}, false},
        {{1, 0, 4, 4}, false},
        {{0, 1, 4, 4}, false},
        {{0, 0, 5, 1}, false},
        {{0, 0, 4, 0}, false},
        {{0, 0, 0.5f, 4}, true}, // a width below 1 is untextured: the opacity alone decides
        {{1e20f, 0, 4, 4}, false},
        {{0, 0, 1e20f, 4}, false},
        {{0, 0, 4, -1e20f}, false},
        {{nan, 0, 4, 4}, false},
        {{0, 0, inf, 4}, false},
        {{0, 0, nan, 4}, false},
        {{2147483647.0f, 0, 4, 4}, false},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.quad(0.0f);
        ModelMaterialInstance material = materialOf(kTextured, 0.5f);
        setRegion(material, c.region[0], c.region[1], c.region[2], c.region[3], 48);
        b.coverAll(material);
        b.materials->atlas = patternAtlas();
        // Texture coordinate (0, 0) samples the region's opaque corner texel.
        EXPECT_EQ(acceptMaterialHit(b.model, b.materials->instances[0], 0, 0.0, 0.0, nullptr, 1.0f), c.solid)
            << c.region[0] << " " << c.region[1] << " " << c.region[2] << " " << c.region[3];
        EXPECT_EQ(pickDown(b.model, 0.1f, 0.1f).hit, c.solid) << c.region[0] << " " << c.region[2];
    }
    ModelBuilder b;
    b.quad(0.0f);
    ModelMaterialInstance material = materialOf(kTextured, 0.5f);
    setRegion(material, 0, 0, 4, 4, 48);
    b.coverAll(material);
    EXPECT_FALSE(pickDown(b.model, 0.1f, 0.1f).hit) << "null atlas";
}

// ---------------------------------------------------------------------------
// Pixel projections

// An orthographic view of [0, 1]^2 filling a square viewport of `pixels`.
PickPixelProjection orthoProjection(int pixels, double x, double y)
{
    PickPixelProjection projection;
    projection.viewProjection.ortho(0.0f, 1.0f, 0.0f, 1.0f, -10.0f, 10.0f);
    projection.viewportSize = QSize(pixels, pixels);
    projection.x = x;
    projection.y = y;
    projection.enabled = true;
    return projection;
}

std::array<double, 2> screenOf(const QMatrix4x4& m, const QSize& size, const std::array<double, 3>& point)
{
    std::array<double, 4> clip{};
    for (int row = 0; row < 4; ++row)
        clip[row] = m(row, 0) * point[0] + m(row, 1) * point[1] + m(row, 2) * point[2] + m(row, 3);
    return {size.width() * (clip[0] / clip[3] + 1.0) * 0.5, size.height() * (clip[1] / clip[3] + 1.0) * 0.5};
}

TEST(MeshPicking, ProjectedBarycentricsArePerspectiveCorrect)
{
    ModelBuilder b;
    b.triangle(vertexOf(0, 0, 0), vertexOf(1, 0, 0), vertexOf(0, 1, 0));
    b.coverAll(materialOf());
    PickPixelProjection projection;
    projection.viewProjection.perspective(50.0f, 1.5f, 0.1f, 100.0f);
    projection.viewProjection.lookAt(QVector3D(2.0f, -1.5f, 2.5f), QVector3D(0.3f, 0.3f, 0.0f), QVector3D(0, 0, 1));
    projection.viewportSize = QSize(1200, 800);
    projection.enabled = true;
    for (const auto& [u, v] : {std::array<double, 2>{1.0 / 3.0, 1.0 / 3.0}, {0.2, 0.5}, {0.7, 0.1}}) {
        const auto [px, py] = screenOf(projection.viewProjection, projection.viewportSize, {u, v, 0.0});
        projection.x = px;
        projection.y = py;
        const auto result = projectedHitBarycentrics(b.model, 0, 1.0f, projection);
        ASSERT_TRUE(result.has_value());
        EXPECT_NEAR(result->first, u, 1e-5);
        EXPECT_NEAR(result->second, v, 1e-5);
    }

    PickPixelProjection disabled = projection;
    disabled.enabled = false;
    EXPECT_FALSE(projectedHitBarycentrics(b.model, 0, 1.0f, disabled));
    PickPixelProjection flat = projection;
    flat.viewProjection = QMatrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(projectedHitBarycentrics(b.model, 0, 1.0f, flat)) << "clip w of 0";
    PickPixelProjection edgeOn = projection;
    edgeOn.viewProjection.setToIdentity();
    edgeOn.viewProjection.lookAt(QVector3D(0.3f, 0.3f, 0.0f), QVector3D(5.0f, 0.3f, 0.0f), QVector3D(0, 0, 1));
    EXPECT_FALSE(projectedHitBarycentrics(b.model, 0, 1.0f, edgeOn)) << "triangle seen edge-on";
    EXPECT_FALSE(projectedHitBarycentrics(b.model, 1, 1.0f, projection)) << "triangle past the list";
    PickPixelProjection lost = projection;
    lost.x = kNaN;
    EXPECT_FALSE(projectedHitBarycentrics(b.model, 0, 1.0f, lost));
}

TEST(MeshPicking, TexelFootprintScalesWithTextureDensity)
{
    ModelBuilder b;
    b.triangle(vertexOf(0, 0, 0, 0, 0), vertexOf(1, 0, 0, 1, 0), vertexOf(0, 1, 0, 0, 1));
    b.coverAll(materialOf());
    // 8 pixels across the unit square: a 4-texel region gives half a texel per pixel.
    const PickPixelProjection ortho = orthoProjection(8, 2.5, 3.0);
    const auto base = projectedTexelFootprint(b.model, 0, 0.3125, 0.375, 1.0f, ortho, 4.0, 4.0);
    ASSERT_TRUE(base.has_value());
    EXPECT_NEAR(*base, 0.5, 1e-9);
    const auto dense = projectedTexelFootprint(b.model, 0, 0.3125, 0.375, 1.0f, ortho, 8.0, 8.0);
    ASSERT_TRUE(dense.has_value());
    EXPECT_DOUBLE_EQ(*dense, 2.0 * *base);

    PickPixelProjection perspective;
    perspective.viewProjection.perspective(60.0f, 1.0f, 0.1f, 100.0f);
    perspective.viewProjection.lookAt(QVector3D(1.5f, -2.0f, 1.0f), QVector3D(0.2f, 0.2f, 0.0f), QVector3D(0, 0, 1));
    perspective.viewportSize = QSize(640, 640);
    perspective.enabled = true;
    const auto near = projectedTexelFootprint(b.model, 0, 0.2, 0.2, 1.0f, perspective, 64.0, 64.0);
    const auto nearDense = projectedTexelFootprint(b.model, 0, 0.2, 0.2, 1.0f, perspective, 128.0, 128.0);
    ASSERT_TRUE(near && nearDense);
    EXPECT_DOUBLE_EQ(*nearDense, 2.0 * *near);

    PickPixelProjection flat = ortho;
    flat.viewProjection = QMatrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(projectedTexelFootprint(b.model, 0, 0.3, 0.3, 1.0f, flat, 4.0, 4.0));
    PickPixelProjection disabled = ortho;
    disabled.enabled = false;
    EXPECT_FALSE(projectedTexelFootprint(b.model, 0, 0.3, 0.3, 1.0f, disabled, 4.0, 4.0));
}

TEST(MeshPicking, ProjectionPicksTheSampleTheGpuWouldTake)
{
    // One nearest flag: a magnified texture (footprint 0.5) takes the
    // magnification filter, a minified one (footprint 2) the minification filter.
    // At the pixel the nearest texel is clear and the bilinear sample is not.
    struct Case {
        float textureScale;
        double px, py;
        int sampler;
        bool projected;
        bool solid;
    };
    const Case cases[] = {
        {1.0f, 2.5, 3.0, 16, true, false},    // magnified, nearest
        {1.0f, 2.5, 3.0, 32, true, true},     // magnified, bilinear
        {4.0f, 0.625, 0.75, 16, true, true},  // minified, bilinear
        {4.0f, 0.625, 0.75, 32, true, false}, // minified, nearest
        {1.0f, 2.5, 3.0, 16, false, false},   // no footprint: both must pass
        {1.0f, 2.5, 3.0, 0, true, true},
    };
    for (const Case& c : cases) {
        const float k = c.textureScale;
        ModelBuilder b;
        b.triangle(vertexOf(0, 0, 0, 0, 0), vertexOf(1, 0, 0, k, 0), vertexOf(0, 1, 0, 0, k));
        ModelMaterialInstance material = materialOf(kTextured | kBlended);
        setRegion(material, 0, 0, 4, 4, c.sampler);
        b.coverAll(material);
        b.materials->atlas = patternAtlas();
        const PickPixelProjection projection = orthoProjection(8, c.px, c.py);
        // The barycentrics passed in are wrong on purpose: the pixel decides.
        const bool solid
            = acceptMaterialHit(b.model, b.materials->instances[0], 0, 0.0, 0.9, c.projected ? &projection : nullptr,
                                1.0f);
        if (c.projected)
            EXPECT_EQ(solid, c.solid) << k << " sampler " << c.sampler;
        const double x = c.px / 8.0, y = c.py / 8.0;
        EXPECT_EQ(acceptMaterialHit(b.model, b.materials->instances[0], 0, x, y, c.projected ? &projection : nullptr,
                                    1.0f),
                  c.solid)
            << k << " sampler " << c.sampler << " projected " << c.projected;
    }
}

TEST(MeshPicking, PickWithProjectionSamplesUnderThePixel)
{
    // Vertex opacities 0, 1, 1: the ray's own hit is near the clear corner,
    // the pixel sits near the opaque ones.
    ModelBuilder b;
    b.triangle(vertexOf(0, 0, 0, 0, 0, 0.0f), vertexOf(1, 0, 0, 0, 0, 1.0f), vertexOf(0, 1, 0, 0, 0, 1.0f));
    b.coverAll(materialOf(0, 0.5f));
    const PickPixelProjection projection = orthoProjection(8, 3.6, 3.6);
    PickOptions options;
    EXPECT_FALSE(pickDown(b.model, 0.05f, 0.05f, options).hit);
    options.projection = &projection;
    EXPECT_TRUE(pickDown(b.model, 0.05f, 0.05f, options).hit);
}

// ---------------------------------------------------------------------------
// Embree as the oracle of the geometric hit

TEST(MeshPicking, AgreesWithEmbreeOnARandomSoup)
{
    const std::vector<Vantrel3DTest::MeshPickingCorner> corners
        = Vantrel3DTest::meshPickingTriangleSoup(10000, 20260190);
    const PlacedModel model = Vantrel3DTest::meshPickingModelOf(corners);
    const Vantrel3DTest::MeshPickingEmbreeScene embree(corners);

    std::mt19937_64 random(190);
    std::uniform_real_distribution<float> on(-1.0f, 1.0f);
    std::uniform_real_distribution<float> target(-40.0f, 40.0f);
    int hits = 0;
    for (int ray = 0; ray < 2000; ++ray) {
        Vantrel3DTest::MeshPickingCorner origin{on(random), on(random), on(random)};
        const float scale = 150.0f / std::sqrt(origin[0] * origin[0] + origin[1] * origin[1] + origin[2] * origin[2]);
        for (float& c : origin)
            c *= scale;
        const Vantrel3DTest::MeshPickingCorner aim{target(random), target(random), target(random)};
        const Vec3f direction{aim[0] - origin[0], aim[1] - origin[1], aim[2] - origin[2]};
        const float length
            = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        const Vantrel3DTest::MeshPickingCorner unit{direction.x / length, direction.y / length,
                                                    direction.z / length};

        PickedVertex picked;
        const PlacedModelPick ours = pickPlacedModel(model, Vec3f{origin[0], origin[1], origin[2]}, direction, 0.0,
                                                     1000.0, 1.0f, &picked, {}, nullptr, {});
        const auto theirs = embree.intersect(origin, unit, 1000.0f);
        ASSERT_EQ(ours.hit, theirs.has_value()) << "ray " << ray;
        if (!ours.hit)
            continue;
        ++hits;
        ASSERT_TRUE(picked.found);
        EXPECT_EQ(picked.vertex / 3, theirs->triangle) << "ray " << ray;
        EXPECT_NEAR(ours.distance, theirs->distance, 1e-4 * theirs->distance) << "ray " << ray;
    }
    EXPECT_GT(hits, 500); // the soup is dense enough for the test to mean something
}

// ---------------------------------------------------------------------------
// Globe scene payloads, through a payload type of the globe's shape

struct SceneVertex {
    std::array<float, 3> position{};
    std::array<std::uint8_t, 4> color{255, 255, 255, 255};
    std::array<float, 3> normal{};
    float alpha = 1.0f;
    std::array<float, 2> uv{};
};
static_assert(sizeof(SceneVertex) == 40);

struct SceneBlock {
    std::vector<SceneVertex> records;
};

struct SceneChunk {
    std::uint64_t firstVertex = 0;
    std::shared_ptr<SceneBlock> block;
    std::uint64_t blockOffset = 0;
    std::uint64_t vertexCount = 0;
};

struct SceneVertexArray {
    QList<SceneChunk> chunks;
    std::uint64_t vertexCount = 0;
};

struct SceneMesh {
    GlobeRuntime::Vec3 origin;
    SceneVertexArray vertices;
};

struct SceneDrawRange {
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::array<float, 4> textureRegion{};
    float alphaFactor = 1.0f;
    float alphaCutoff = -1.0f;
    float materialExtra = 0.0f;
    bool unlit = false;
};

struct ScenePayload {
    QString key;
    SceneMesh mesh;
    QImage texture;
    bool classColors = false;
    bool extruded = false;
    std::vector<SceneDrawRange> drawRanges;
};

// Half the side of the quad in globe units: 1/16, so that its corners are
// whole binary fractions in metres too.
constexpr float kQuadHalf = 0.0625f;

std::vector<SceneVertex> quadVertices(float u, float v, float alpha)
{
    const float h = kQuadHalf;
    const std::array<std::array<float, 2>, 6> xy = {{{-h, -h}, {h, -h}, {-h, h}, {h, -h}, {h, h}, {-h, h}}};
    std::vector<SceneVertex> vertices;
    for (const auto& p : xy) {
        SceneVertex vertex;
        vertex.position = {p[0], p[1], 0.0f};
        vertex.alpha = alpha;
        vertex.uv = {u, v};
        vertices.push_back(vertex);
    }
    return vertices;
}

// The quad at z = 0 from two blocks that both hold all six vertices: global
// vertices 0-2 come from the first, 3-5 from the second at its offset 3.
ScenePayload quadPayload(float u = 0.0f, float v = 0.0f, float alpha = 1.0f)
{
    ScenePayload payload;
    auto first = std::make_shared<SceneBlock>(SceneBlock{quadVertices(u, v, alpha)});
    auto second = std::make_shared<SceneBlock>(SceneBlock{quadVertices(u, v, alpha)});
    payload.mesh.vertices.chunks = {SceneChunk{0, first, 0, 3}, SceneChunk{3, second, 3, 3}};
    payload.mesh.vertices.vertexCount = 6;
    payload.texture = QImage(1, 1, QImage::Format_RGBA8888);
    payload.texture.fill(Qt::white);
    payload.drawRanges.push_back({0, 6});
    return payload;
}

// A distance whose metres are exactly 8: the ray starts 8 m under the quad.
double eightMetres()
{
    return std::nextafter(8.0 / GlobeScenePicking::kGlobeUnitMetres, 1.0);
}

TEST(MeshPicking, GlobePayloadHitCountsExactlyAtTheLimit)
{
    const double d = eightMetres();
    ASSERT_EQ(d * GlobeScenePicking::kGlobeUnitMetres, 8.0);
    const ScenePayload payload = quadPayload();
    const GlobeRuntime::Vec3 origin{0.01, -0.02, -d};
    const GlobeRuntime::Vec3 up{0.0, 0.0, 3.0};

    const std::optional<double> atLimit = pickGlobeSceneMesh(payload, origin, up, d);
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(*atLimit, 8.0 / GlobeScenePicking::kGlobeUnitMetres);
    EXPECT_FALSE(pickGlobeSceneMesh(payload, origin, up, std::nextafter(d, 0.0)));
    const std::optional<double> wide = pickGlobeSceneMesh(payload, origin, up, 1.0);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(*wide, *atLimit);
    // Both faces are pickable.
    EXPECT_TRUE(pickGlobeSceneMesh(payload, GlobeRuntime::Vec3{0.01, -0.02, d}, GlobeRuntime::Vec3{0, 0, -1}, 1.0));
    EXPECT_FALSE(pickGlobeSceneMesh(payload, GlobeRuntime::Vec3{0.2, 0.0, -d}, up, 1.0)) << "beside the quad";
}

TEST(MeshPicking, GlobePayloadBadRaysGiveNothing)
{
    const ScenePayload payload = quadPayload();
    const GlobeRuntime::Vec3 origin{0.0, 0.0, -0.001};
    struct Case {
        GlobeRuntime::Vec3 direction;
        double maxDistance;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1.0},  {{0, 0, 1}, 0.0},    {{0, 0, 1}, -1.0},   {{0, 0, 1}, kNaN},
        {{0, 0, 1}, kInf}, {{0, 0, 1e-13}, 1.0}, {{0, 0, kNaN}, 1.0}, {{0, 0, kInf}, 1.0},
        {{0, 0, 1e300}, 1.0}, // finite, but its single-precision length is not
    };
    for (const Case& c : cases)
        EXPECT_FALSE(pickGlobeSceneMesh(payload, origin, c.direction, c.maxDistance))
            << c.direction.z << " " << c.maxDistance;
    EXPECT_TRUE(pickGlobeSceneMesh(payload, origin, GlobeRuntime::Vec3{0, 0, 1e-9}, 1.0));
}

TEST(MeshPicking, GlobePayloadFollowsItsOriginAndMaterials)
{
    ScenePayload payload = quadPayload();
    payload.mesh.origin = {0.6, 0.0, 0.8};
    const GlobeRuntime::Vec3 origin{0.6 + 0.01, 0.0, 0.8 - 0.001};
    const GlobeRuntime::Vec3 up{0, 0, 1};
    const std::optional<double> hit = pickGlobeSceneMesh(payload, origin, up, 1.0);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(*hit, 0.001, 1e-9);

    struct Case {
        float alphaFactor, alphaCutoff, vertexAlpha;
        bool hit;
    };
    const Case cases[] = {
        {0.4f, 0.5f, 1.0f, false}, {0.6f, 0.5f, 1.0f, true}, {1.0f, 0.5f, 0.4f, false},
        {0.0f, -1.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        ScenePayload p = quadPayload(0.0f, 0.0f, c.vertexAlpha);
        p.drawRanges[0].alphaFactor = c.alphaFactor;
        p.drawRanges[0].alphaCutoff = c.alphaCutoff;
        EXPECT_EQ(pickGlobeSceneMesh(p, GlobeRuntime::Vec3{0.01, 0.0, -0.001}, up, 1.0).has_value(), c.hit)
            << c.alphaFactor << " " << c.vertexAlpha;
    }
}

TEST(MeshPicking, GlobePayloadSamplesItsTextureWithOneNearestFlag)
{
    // Texture coordinate (0.1875, 0.375) samples s = 0.75, r = 1.5: the nearest
    // texel is opaque, the bilinear sample 0.75.
    struct Case {
        float materialExtra;
        float regionWidth;
        bool hit;
    };
    const Case cases[] = {
        {16.0f, 4.0f, true},  // either nearest flag stands for both
        {32.0f, 4.0f, true},
        {0.0f, 4.0f, false},  // bilinear 0.75 is under the cutoff
        {16.0f, 0.0f, true},  // untextured
        {16.0f, 1e20f, false},
    };
    for (const Case& c : cases) {
        ScenePayload payload = quadPayload(0.1875f, 0.375f);
        payload.texture = patternAtlas();
        payload.drawRanges[0].textureRegion = {0, 0, c.regionWidth, 4};
        payload.drawRanges[0].alphaCutoff = 0.8f;
        payload.drawRanges[0].materialExtra = c.materialExtra;
        EXPECT_EQ(pickGlobeSceneMesh(payload, GlobeRuntime::Vec3{0.01, 0.0, -0.001}, GlobeRuntime::Vec3{0, 0, 1}, 1.0)
                      .has_value(),
                  c.hit)
            << c.materialExtra << " " << c.regionWidth;
    }
}

TEST(MeshPicking, GlobePayloadRangeSumsDoNotWrap)
{
    ScenePayload payload = quadPayload();
    payload.drawRanges[0] = {0xFFFFFFFEu, 6};
    EXPECT_FALSE(pickGlobeSceneMesh(payload, GlobeRuntime::Vec3{0.01, 0.0, -0.001}, GlobeRuntime::Vec3{0, 0, 1}, 1.0));
    payload.drawRanges[0] = {0, 0xFFFFFFFFu};
    EXPECT_TRUE(pickGlobeSceneMesh(payload, GlobeRuntime::Vec3{0.01, 0.0, -0.001}, GlobeRuntime::Vec3{0, 0, 1}, 1.0));
}

TEST(MeshPicking, GlobePayloadStorageShortOfItsCountThrowsVertexOffset)
{
    const GlobeRuntime::Vec3 origin{0.01, 0.0, -0.001};
    const GlobeRuntime::Vec3 up{0, 0, 1};
    const auto message = [&](const ScenePayload& payload) -> std::string {
        try {
            pickGlobeSceneMesh(payload, origin, up, 1.0);
        } catch (const std::out_of_range& error) {
            return error.what();
        }
        return "no exception";
    };

    ScenePayload oneShort = quadPayload();
    oneShort.mesh.vertices.chunks[1].block->records.pop_back(); // the second block ends at vertex 4
    EXPECT_EQ(message(oneShort), "Vertex offset");

    ScenePayload countTooLarge = quadPayload();
    countTooLarge.mesh.vertices.vertexCount = 7;
    EXPECT_EQ(message(countTooLarge), "Vertex offset");

    ScenePayload hugeCount = quadPayload();
    hugeCount.mesh.vertices.vertexCount = std::uint64_t(1) << 62;
    EXPECT_EQ(message(hugeCount), "Vertex offset");

    ScenePayload farOffset = quadPayload();
    farOffset.mesh.vertices.chunks[1].blockOffset = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(message(farOffset), "Vertex offset");

    ScenePayload lateStart = quadPayload();
    lateStart.mesh.vertices.chunks[0].firstVertex = 1;
    EXPECT_EQ(message(lateStart), "Vertex offset");

    ScenePayload noBlock = quadPayload();
    noBlock.mesh.vertices.chunks[0].block.reset();
    EXPECT_EQ(message(noBlock), "Vertex offset");

    ScenePayload empty = quadPayload();
    empty.mesh.vertices.chunks.clear();
    EXPECT_EQ(message(empty), "Vertex offset");
    empty.mesh.vertices.vertexCount = 0;
    EXPECT_EQ(message(empty), "no exception");

    EXPECT_EQ(message(quadPayload()), "no exception");
}

} // namespace MeshPickingTest
