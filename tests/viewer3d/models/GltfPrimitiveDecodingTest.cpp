#include "ModelDecodeHarness.h"
#include "ModelTestText.h"
#include "GltfComponentTypes.h"

#include "viewer3d/models/FeatureRegionSplit.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace Vantrel3D;
using namespace Vantrel3DTest;
using Vantrel3DTest::ModelDecodeHarness;
using VantrelTest::GltfTestWriter;

namespace {

using Vantrel3DTest::kFloat;
using Vantrel3DTest::kUnsignedByte;
using Vantrel3DTest::kUnsignedShort;
using Vantrel3DTest::kUnsignedInt;


// A single-node document whose one primitive the case builds.
struct Doc {
    GltfTestWriter w;
    QJsonObject attributes;
    QJsonObject primitive;
    QJsonObject node;

    int positions(const std::vector<float>& p)
    {
        const int a = w.addAccessor(w.addView(GltfTestWriter::bytesOf(p)), kFloat, int(p.size() / 3), s("VEC3"));
        attributes.insert(s("POSITION"), a);
        return a;
    }
    GltfTestWriter finish()
    {
        primitive.insert(s("attributes"), attributes);
        w.append(s("meshes"), QJsonObject{{s("primitives"), QJsonArray{QJsonValue(primitive)}}});
        node.insert(s("mesh"), 0);
        w.append(s("nodes"), node);
        return w;
    }
};

const std::vector<float> rightTriangle = {0, 0, 0, 2, 0, 0, 0, 2, 0};

void featureSet(Doc& d, const QJsonObject& declaration)
{
    d.primitive.insert(s("extensions"),
                       QJsonObject{{s("EXT_mesh_features"), QJsonObject{{s("featureIds"), QJsonArray{QJsonValue(declaration)}}}}});
}

int featureAttribute(Doc& d, int componentType, const QByteArray& bytes, int count = 3)
{
    const int a = d.w.addAccessor(d.w.addView(bytes), componentType, count, s("SCALAR"));
    d.attributes.insert(s("_FEATURE_ID_0"), a);
    return a;
}

double area(const float* a, const float* b, const float* c)
{
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

} // namespace

TEST(GltfPrimitiveDecoding, FlatShadedVertexFields)
{
    Doc d;
    d.positions(rightTriangle);
    d.attributes.insert(s("COLOR_0"), d.w.addAccessor(d.w.addView(GltfTestWriter::bytesOf(std::vector<std::uint8_t>{
                                                                       255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0})),
                                                      kUnsignedByte, 3, s("VEC4"), 0, true));
    d.primitive.insert(s("material"), d.w.append(s("materials"), QJsonObject{{s("emissiveFactor"), QJsonArray{0.25, 0.5, 1}}}));
    d.node.insert(s("translation"), QJsonArray{10, 20, 30});
    ModelDecodeHarness h;
    ASSERT_EQ(h.run(d.finish()), "ok");
    const auto& v = h.model().vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].position[0], 12.0f);
    EXPECT_EQ(v[1].position[2], 30.0f);
    EXPECT_EQ(v[0].normal[2], 1.0f);
    EXPECT_EQ(v[0].baseColor[0], 1.0f);
    EXPECT_EQ(v[1].morphHeightUv[0], 128.0f / 255.0f);
    EXPECT_EQ(v[2].material, 3.0f);
    EXPECT_EQ(v[2].morphNormal[1], 0.5f);
    EXPECT_EQ(h.model().boundsMin, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(h.model().boundsMax, (std::array<float, 3>{12, 22, 30}));
}

TEST(GltfPrimitiveDecoding, RefusalAndBoundaryTable)
{
    struct Case {
        const char* name;
        std::function<void(Doc&, ModelDecodeHarness&)> build;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"quantized positions", [](Doc& d, ModelDecodeHarness&) {
             d.attributes.insert(s("POSITION"), d.w.addAccessor(d.w.addView(GltfTestWriter::bytesOf(std::vector<std::uint16_t>{
                                                                    0, 0, 0, 1, 0, 0, 0, 1, 0, 0})),
                                                                kUnsignedShort, 3, s("VEC3")));
         }, "Mesh requires FLOAT VEC3 positions."},
        {"no attributes", [](Doc&, ModelDecodeHarness&) {}, "Mesh requires FLOAT VEC3 positions."},
        {"lines", [](Doc& d, ModelDecodeHarness&) { d.positions(rightTriangle); d.primitive.insert(s("mode"), 1); },
         "Only triangle primitives are supported."},
        {"two corners", [](Doc& d, ModelDecodeHarness&) { d.positions({0, 0, 0, 1, 0, 0}); },
         "Triangle count is invalid or exceeds model vertex budget."},
        {"textured without TEXCOORD_0", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             QImage image(2, 2, QImage::Format_RGBA8888);
             image.fill(Qt::red);
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             image.save(&buffer, "PNG");
             const int img = d.w.append(s("images"), QJsonObject{{s("bufferView"), d.w.addView(png)}, {s("mimeType"), s("image/png")}});
             const int tex = d.w.append(s("textures"), QJsonObject{{s("source"), img}});
             d.primitive.insert(s("material"), d.w.append(s("materials"), QJsonObject{{s("emissiveTexture"), QJsonObject{{s("index"), tex}}}}));
         }, "Texture requires matching TEXCOORD_0."},
        {"coincident corners under Skip", [](Doc& d, ModelDecodeHarness&) {
             d.positions({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
         }, "ok"},
        {"coincident corners under Reject", [](Doc& d, ModelDecodeHarness& h) {
             d.positions({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
             h.policy = DegenerateTrianglePolicy::Reject;
         }, "Degenerate model triangle."},
        {"node scale 0", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             d.node.insert(s("scale"), QJsonArray{0, 1, 1});
         }, "Degenerate model triangle."},
        {"node scale 0 skipped", [](Doc& d, ModelDecodeHarness& h) {
             d.positions(rightTriangle);
             d.node.insert(s("scale"), QJsonArray{0, 1, 1});
             h.limits.skipTransformedDegenerates = true;
         }, "ok"},
        {"coordinate 10,000,000", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             d.node.insert(s("translation"), QJsonArray{9999998, 0, 0});
         }, "ok"},
        {"coordinate 10,000,001", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             d.node.insert(s("translation"), QJsonArray{9999999, 0, 0});
         }, "Non-finite or excessively large model coordinate."},
        {"vertex budget", [](Doc& d, ModelDecodeHarness& h) {
             d.positions(rightTriangle);
             h.budgetBytes = 215;
         }, "Triangle count is invalid or exceeds model vertex budget."},
        {"one triangle budget", [](Doc& d, ModelDecodeHarness& h) {
             d.positions(rightTriangle);
             h.budgetBytes = 216;
         }, "ok"},
        {"UNSIGNED_INT feature attribute", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             featureAttribute(d, kUnsignedInt, GltfTestWriter::bytesOf(std::vector<std::uint32_t>{0, 0, 1}));
             featureSet(d, QJsonObject{{s("featureCount"), 2}, {s("attribute"), 0}});
         }, "Feature attribute supports UINT8, UINT16 or FLOAT only."},
        {"null feature ID exempt", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             featureAttribute(d, kUnsignedByte, QByteArray("\x07\x07\x07\0", 4));
             featureSet(d, QJsonObject{{s("featureCount"), 1}, {s("nullFeatureId"), 7}, {s("attribute"), 0}});
         }, "ok"},
        {"too many distinct IDs", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             featureAttribute(d, kUnsignedByte, QByteArray("\x00\x01\x02\0", 4));
             featureSet(d, QJsonObject{{s("featureCount"), 2}, {s("attribute"), 0}});
         }, "Feature IDs exceed declared featureCount."},
        {"fractional feature ID", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             featureAttribute(d, kFloat, GltfTestWriter::bytesOf(std::vector<float>{0, 0.5f, 1}));
             featureSet(d, QJsonObject{{s("featureCount"), 2}, {s("attribute"), 0}});
         }, "Feature ID must be an exact nonnegative integer up to 2^24."},
        {"featureCount 0", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             featureAttribute(d, kUnsignedByte, QByteArray("\0\0\0\0", 4));
             featureSet(d, QJsonObject{{s("featureCount"), 0}, {s("attribute"), 0}});
         }, "Feature count must be positive."},
        {"bad label", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             featureAttribute(d, kUnsignedByte, QByteArray("\0\0\0\0", 4));
             featureSet(d, QJsonObject{{s("featureCount"), 1}, {s("label"), s("9lives")}, {s("attribute"), 0}});
         }, "Invalid feature label."},
        {"texture feature IDs", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             featureSet(d, QJsonObject{{s("featureCount"), 1}, {s("texture"), QJsonObject{}}, {s("attribute"), 0}});
         }, "Texture and implicit feature IDs are not supported yet."},
        {"missing property table", [](Doc& d, ModelDecodeHarness&) {
             d.positions(rightTriangle);
             featureAttribute(d, kUnsignedByte, QByteArray("\0\0\0\0", 4));
             featureSet(d, QJsonObject{{s("featureCount"), 1}, {s("propertyTable"), 0}, {s("attribute"), 0}});
         }, "Feature propertyTable reference is missing or out of range."},
        {"split budget", [](Doc& d, ModelDecodeHarness& h) {
             d.positions(rightTriangle);
             featureAttribute(d, kUnsignedByte, QByteArray("\0\0\x01\0", 4));
             featureSet(d, QJsonObject{{s("featureCount"), 2}, {s("attribute"), 0}});
             h.budgetBytes = 216 * 3;
         }, "Feature region subdivision exceeds model vertex budget."},
    };
    for (const Case& c : cases) {
        Doc d;
        ModelDecodeHarness h;
        c.build(d, h);
        EXPECT_EQ(h.run(d.finish()), c.expected) << c.name;
    }
}

TEST(GltfPrimitiveDecoding, SkippedAndUntexturedDetails)
{
    Doc d;
    d.positions({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
    d.attributes.insert(s("TEXCOORD_0"), d.w.addAccessor(d.w.addView(GltfTestWriter::bytesOf(std::vector<float>(12, 0.5f))),
                                                         kFloat, 6, s("VEC2")));
    ModelDecodeHarness h;
    ASSERT_EQ(h.run(d.finish()), "ok");
    EXPECT_EQ(h.model().skippedDegenerateTriangles, 1u);
    ASSERT_EQ(h.model().vertices.size(), 3u);
    for (const TerrainVertex& v : h.model().vertices) {
        EXPECT_EQ(v.texcoord[0], 0.0f);
        EXPECT_EQ(v.texcoord[1], 0.0f);
        EXPECT_EQ(v.morphHeightUv[1], 0.0f);
    }
    ASSERT_EQ(h.model().materials->ranges.size(), 1u);
    EXPECT_EQ(h.model().materials->ranges[0].vertexCount, 3u);
}

TEST(GltfPrimitiveDecoding, SignedIndicesNeverReachTheDecoder)
{
    Doc d;
    d.positions(rightTriangle);
    d.primitive.insert(s("indices"), d.w.addAccessor(d.w.addView(GltfTestWriter::bytesOf(std::vector<std::int16_t>{0, 1, 2})),
                                                     5122, 3, s("SCALAR")));
    ModelDecodeHarness h;
    EXPECT_EQ(h.run(d.finish()), "Invalid glTF accessors, indices, scene hierarchy or buffer bounds.");
}

TEST(GltfPrimitiveDecoding, FeatureRegionsSplitTheTriangle)
{
    Doc d;
    d.positions(rightTriangle);
    d.attributes.insert(s("COLOR_0"), d.w.addAccessor(d.w.addView(GltfTestWriter::bytesOf(std::vector<float>{
                                                          1, 0, 0, 0, 1, 0, 0, 0, 1})),
                                                      kFloat, 3, s("VEC3")));
    featureAttribute(d, kUnsignedByte, QByteArray("\0\0\x01\0", 4));
    featureSet(d, QJsonObject{{s("featureCount"), 2}, {s("attribute"), 0}, {s("label"), s("parts")}});
    ModelDecodeHarness h;
    ASSERT_EQ(h.run(d.finish()), "ok");
    const auto& v = h.model().vertices;
    ASSERT_EQ(v.size() % 3, 0u);
    ASSERT_GT(v.size(), 3u);
    ASSERT_EQ(h.model().featureRecords.size(), 1u);
    const GltfModelRecord& record = h.model().featureRecords[0];
    EXPECT_EQ(record.featureIds.size(), v.size());
    EXPECT_EQ(record.label, s("parts"));
    EXPECT_EQ(record.featureCount, 2u);

    double total = 0.0;
    for (std::size_t t = 0; t < v.size(); t += 3) {
        total += area(v[t].position, v[t + 1].position, v[t + 2].position);
        for (int c = 0; c < 3; ++c) {
            const TerrainVertex& x = v[t + c];
            // Barycentric weights of this point in the source triangle.
            const double b1 = x.position[0] / 2.0, b2 = x.position[1] / 2.0, b0 = 1.0 - b1 - b2;
            EXPECT_NEAR(x.baseColor[0], b0, 1e-6);
            EXPECT_NEAR(x.baseColor[1], b1, 1e-6);
            EXPECT_NEAR(x.baseColor[2], b2, 1e-6);
            EXPECT_EQ(x.normal[2], 1.0f);
            EXPECT_EQ(x.material, 3.0f);
            // Pieces nearer to corner 2 carry its identifier.
            const double d0 = std::hypot(x.position[0], x.position[1]);
            const double d2 = std::hypot(x.position[0], x.position[1] - 2.0);
            if (d2 < d0 - 1e-6 && std::hypot(x.position[0] - 2.0, x.position[1]) > d2 + 1e-6)
                EXPECT_EQ(record.featureIds[t + c], 1u);
        }
    }
    EXPECT_NEAR(total, 2.0, 1e-6);

    // The direct split: corners 0 and 1 carry 0, corner 2 carries 1.
    std::array<TerrainVertex, 3> corners;
    for (int c = 0; c < 3; ++c)
        std::memcpy(corners[c].position, &rightTriangle[3 * c], 12);
    const auto pieces = splitFeatureRegions(corners, {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}}, {0, 0, 1});
    ASSERT_FALSE(pieces.empty());
    std::uint32_t last = 0;
    double pieceArea = 0.0;
    for (const auto& p : pieces) {
        EXPECT_GE(p.featureId, last);
        last = p.featureId;
        pieceArea += area(p.vertices[0].position, p.vertices[1].position, p.vertices[2].position);
    }
    EXPECT_EQ(pieces.back().featureId, 1u);
    EXPECT_EQ(pieces.front().featureId, 0u);
    EXPECT_NEAR(pieceArea, 2.0, 1e-9);
}
