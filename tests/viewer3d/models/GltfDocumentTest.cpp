#include "viewer3d/models/GltfDocument.h"
#include "ModelTestText.h"
#include "GltfComponentTypes.h"

#include "support/GltfTestWriter.h"

#include <QJsonDocument>
#include <QMatrix4x4>
#include <QQuaternion>

#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using namespace Vantrel3DTest;
using VantrelTest::GltfTestWriter;

namespace {

using Vantrel3DTest::kFloat;
using Vantrel3DTest::kUnsignedByte;
using Vantrel3DTest::kUnsignedShort;
using Vantrel3DTest::kShort;


std::unique_ptr<GltfDocument> parseGlb(const GltfTestWriter& writer)
{
    auto document = GltfDocument::parse(writer.glb());
    if (writer.binary.size() > 0)
        document->setBufferData(0, document->binaryChunk().toByteArray());
    return document;
}

tinygltf::Model tinyModel(const QByteArray& glb)
{
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err;
    std::string warn;
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(glb.constData()),
                                     static_cast<unsigned>(glb.size())))
        throw std::runtime_error("tinygltf: " + err);
    return model;
}

QMatrix4x4 localMatrix(const tinygltf::Node& node)
{
    if (node.matrix.size() == 16) {
        float m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = static_cast<float>(node.matrix[i]);
        return QMatrix4x4(m).transposed(); // column-major input
    }
    QMatrix4x4 m;
    if (node.translation.size() == 3)
        m.translate(float(node.translation[0]), float(node.translation[1]), float(node.translation[2]));
    if (node.rotation.size() == 4)
        m.rotate(QQuaternion(float(node.rotation[3]), float(node.rotation[0]), float(node.rotation[1]),
                             float(node.rotation[2])));
    if (node.scale.size() == 3)
        m.scale(float(node.scale[0]), float(node.scale[1]), float(node.scale[2]));
    return m;
}

// World matrices from tinygltf's node records, parents first.
std::vector<QMatrix4x4> tinyWorldMatrices(const tinygltf::Model& model)
{
    std::vector<int> parent(model.nodes.size(), -1);
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        for (int child : model.nodes[i].children)
            parent[child] = static_cast<int>(i);
    std::vector<QMatrix4x4> world(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        QMatrix4x4 m = localMatrix(model.nodes[i]);
        for (int p = parent[i]; p >= 0; p = parent[p])
            m = localMatrix(model.nodes[p]) * m;
        world[i] = m;
    }
    return world;
}

float componentAsFloat(const unsigned char* p, int componentType, bool normalized)
{
    switch (componentType) {
    case kUnsignedByte:
        return normalized ? p[0] / 255.0f : p[0];
    case kUnsignedShort: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? v / 65535.0f : v;
    }
    case kShort: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Accessor values from tinygltf's raw views, sparse substitution applied.
std::vector<float> tinyAccessorFloats(const tinygltf::Model& model, int index)
{
    const tinygltf::Accessor& a = model.accessors[index];
    const int n = tinygltf::GetNumComponentsInType(a.type);
    const int size = tinygltf::GetComponentSizeInBytes(a.componentType);
    std::vector<float> out(a.count * n, 0.0f);
    if (a.bufferView >= 0) {
        const tinygltf::BufferView& v = model.bufferViews[a.bufferView];
        const int stride = a.ByteStride(v);
        const unsigned char* base = model.buffers[v.buffer].data.data() + v.byteOffset + a.byteOffset;
        for (std::size_t e = 0; e < a.count; ++e)
            for (int c = 0; c < n; ++c)
                out[e * n + c] = componentAsFloat(base + e * stride + c * size, a.componentType, a.normalized);
    }
    if (a.sparse.isSparse) {
        const auto& iv = model.bufferViews[a.sparse.indices.bufferView];
        const auto& vv = model.bufferViews[a.sparse.values.bufferView];
        const unsigned char* ib = model.buffers[iv.buffer].data.data() + iv.byteOffset + a.sparse.indices.byteOffset;
        const unsigned char* vb = model.buffers[vv.buffer].data.data() + vv.byteOffset + a.sparse.values.byteOffset;
        const int isize = tinygltf::GetComponentSizeInBytes(a.sparse.indices.componentType);
        for (int s = 0; s < a.sparse.count; ++s) {
            const auto target = static_cast<std::size_t>(componentAsFloat(ib + s * isize, a.sparse.indices.componentType, false));
            for (int c = 0; c < n; ++c)
                out[target * n + c] = componentAsFloat(vb + (s * n + c) * size, a.componentType, a.normalized);
        }
    }
    return out;
}

// A document with TRS, matrix and nested nodes, a sparse accessor, normalised
// colours and an interleaved view.
GltfTestWriter oracleDocument()
{
    GltfTestWriter w;
    const std::vector<float> interleaved = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1};
    const int view = w.addView(GltfTestWriter::bytesOf(interleaved), 24);
    const int positions = w.addAccessor(view, kFloat, 3, QStringLiteral("VEC3"));
    const int normals = w.addAccessor(view, kFloat, 3, QStringLiteral("VEC3"), 12);
    const std::vector<std::uint8_t> colours = {255, 0, 0, 255, 0, 128, 0, 255, 0, 0, 64, 10};
    const int colour = w.addAccessor(w.addView(GltfTestWriter::bytesOf(colours)), kUnsignedByte, 3,
                                     QStringLiteral("VEC4"), 0, true);
    const std::vector<std::uint16_t> indices = {0, 1, 2};
    const int index = w.addAccessor(w.addView(GltfTestWriter::bytesOf(indices)), kUnsignedShort, 3,
                                    QStringLiteral("SCALAR"));
    // Sparse: four zero values of which elements 1 and 3 are replaced.
    const int sparseIndices = w.addView(GltfTestWriter::bytesOf(std::vector<std::uint16_t>{1, 3}));
    const int sparseValues = w.addView(GltfTestWriter::bytesOf(std::vector<float>{5.5f, -7.25f}));
    QJsonObject sparse{{QStringLiteral("componentType"), kFloat},
                       {QStringLiteral("count"), 4},
                       {QStringLiteral("type"), QStringLiteral("SCALAR")},
                       {QStringLiteral("sparse"),
                        QJsonObject{{QStringLiteral("count"), 2},
                                    {QStringLiteral("indices"),
                                     QJsonObject{{QStringLiteral("bufferView"), sparseIndices},
                                                 {QStringLiteral("componentType"), kUnsignedShort}}},
                                    {QStringLiteral("values"), QJsonObject{{QStringLiteral("bufferView"), sparseValues}}}}}};
    w.append(QStringLiteral("accessors"), sparse);
    const int mesh = w.addMesh(QJsonObject{{QStringLiteral("POSITION"), positions},
                                           {QStringLiteral("NORMAL"), normals},
                                           {QStringLiteral("COLOR_0"), colour}},
                               index);
    w.append(QStringLiteral("nodes"),
             QJsonObject{{QStringLiteral("translation"), QJsonArray{10, -2, 3}},
                         {QStringLiteral("rotation"), QJsonArray{0, 0.38268343, 0, 0.92387953}},
                         {QStringLiteral("scale"), QJsonArray{2, 2, 0.5}},
                         {QStringLiteral("children"), QJsonArray{1}}});
    w.append(QStringLiteral("nodes"),
             QJsonObject{{QStringLiteral("matrix"), QJsonArray{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 4, 5, 6, 1}},
                         {QStringLiteral("children"), QJsonArray{2}}});
    w.append(QStringLiteral("nodes"),
             QJsonObject{{QStringLiteral("mesh"), mesh}, {QStringLiteral("translation"), QJsonArray{0, 1, 0}}});
    w.append(QStringLiteral("scenes"), QJsonObject{{QStringLiteral("nodes"), QJsonArray{0}}});
    return w;
}

} // namespace

TEST(GltfDocument, WorldMatricesAndAccessorsEqualTinygltf)
{
    const GltfTestWriter writer = oracleDocument();
    const auto document = parseGlb(writer);
    ASSERT_EQ(outcome([&] { document->validate(); }), "ok");
    const tinygltf::Model model = tinyModel(writer.glb());

    const auto world = tinyWorldMatrices(model);
    ASSERT_EQ(world.size(), 3u);
    for (std::size_t n = 0; n < world.size(); ++n) {
        const auto ours = document->nodeWorldMatrix(n);
        const float* theirs = world[n].constData(); // column-major, as ours
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(ours[i], theirs[i], 1e-5) << "node " << n << " element " << i;
    }
    for (std::size_t a = 0; a < model.accessors.size(); ++a) {
        const auto ours = document->accessorFloats(a);
        const auto theirs = tinyAccessorFloats(model, static_cast<int>(a));
        ASSERT_EQ(ours.size(), theirs.size()) << "accessor " << a;
        for (std::size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i], theirs[i], 1e-6) << "accessor " << a << " value " << i;
    }
}

TEST(GltfDocument, SameDocumentAsJsonWithDataUri)
{
    const GltfTestWriter writer = oracleDocument();
    const auto document = GltfDocument::parse(writer.gltfWithDataUri());
    // Buffers are resolved by the reader, never by the parser.
    EXPECT_EQ(document->data() != nullptr, true);
    EXPECT_TRUE(document->binaryChunk().isEmpty());
    document->setBufferData(0, writer.binary);
    EXPECT_EQ(outcome([&] { document->validate(); }), "ok");
}

TEST(GltfDocument, RefusalTable)
{
    const QByteArray parseError = "Invalid glTF/GLB, unsupported version, or parser memory limit.";
    const QByteArray validateError = "Invalid glTF accessors, indices, scene hierarchy or buffer bounds.";
    const GltfTestWriter good = oracleDocument();

    auto variant = [&](const std::function<void(GltfTestWriter&)>& change) {
        GltfTestWriter w = oracleDocument();
        change(w);
        return w;
    };
    auto setMember = [](GltfTestWriter& w, const QString& array, int index, const QString& key, const QJsonValue& v) {
        QJsonArray items = w.root.value(array).toArray();
        QJsonObject item = items[index].toObject();
        item.insert(key, v);
        items[index] = item;
        w.root.insert(array, items);
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        bool attach;
        QByteArray expected;
    };
    const QByteArray glb = good.glb();
    QByteArray version1 = glb;
    version1[4] = 1;
    const std::vector<Case> cases = {
        {"valid", glb, true, "ok"},
        {"GLB version 1", version1, false, parseError},
        {"truncated chunk", glb.left(glb.size() - 10), false, parseError},
        {"not JSON", QByteArray("{\"asset\":"), false, parseError},
        {"view outside buffer", variant([&](GltfTestWriter& w) {
             setMember(w, QStringLiteral("bufferViews"), 0, QStringLiteral("byteLength"), 4000);
         }).glb(), true, validateError},
        {"accessor past its view", variant([&](GltfTestWriter& w) {
             setMember(w, QStringLiteral("accessors"), 3, QStringLiteral("count"), 40);
         }).glb(), true, validateError},
        {"signed index type", variant([&](GltfTestWriter& w) {
             setMember(w, QStringLiteral("accessors"), 3, QStringLiteral("componentType"), kShort);
         }).glb(), true, validateError},
        {"index past the vertices", variant([&](GltfTestWriter& w) {
             w.binary[88] = 9; // third index: the index view starts at byte 84
         }).glb(), true, validateError},
        {"sparse indices past the count", variant([&](GltfTestWriter& w) {
             QJsonArray items = w.root.value(QStringLiteral("accessors")).toArray();
             QJsonObject sparse = items[4].toObject();
             sparse.insert(QStringLiteral("count"), 2);
             items[4] = sparse;
             w.root.insert(QStringLiteral("accessors"), items);
         }).glb(), true, validateError},
        {"misaligned index accessor", variant([&](GltfTestWriter& w) {
             setMember(w, QStringLiteral("accessors"), 3, QStringLiteral("byteOffset"), 1);
             setMember(w, QStringLiteral("accessors"), 3, QStringLiteral("count"), 2);
         }).glb(), true, validateError},
        {"stride not a multiple of the float size", variant([&](GltfTestWriter& w) {
             setMember(w, QStringLiteral("bufferViews"), 0, QStringLiteral("byteStride"), 22);
         }).glb(), true, validateError},
        {"node with two parents", variant([&](GltfTestWriter& w) {
             setMember(w, QStringLiteral("nodes"), 0, QStringLiteral("children"), QJsonArray{1, 2});
         }).glb(), true, "either"},
        {"cycle", variant([&](GltfTestWriter& w) {
             setMember(w, QStringLiteral("nodes"), 2, QStringLiteral("children"), QJsonArray{0});
         }).glb(), true, "either"},
    };
    for (const Case& c : cases) {
        const std::string result = outcome([&] {
            auto document = GltfDocument::parse(c.bytes);
            if (c.attach)
                document->setBufferData(0, document->binaryChunk().toByteArray());
            document->validate();
        });
        if (c.expected == "either")
            EXPECT_TRUE(result == parseError.toStdString() || result == validateError.toStdString())
                << c.name << ": " << result;
        else
            EXPECT_EQ(result, c.expected.toStdString()) << c.name;
    }
}

TEST(GltfDocument, ParserMemoryBudgetRefusesHugeDocuments)
{
    // Each empty node costs the parser hundreds of bytes: 600k of them pass
    // 128 MiB while the text stays below 2 MB.
    auto nodes = [](int count) {
        QByteArray json = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[";
        for (int i = 0; i < count; ++i)
            json += i ? ",{}" : "{}";
        return json + "]}";
    };
    EXPECT_EQ(outcome([&] { GltfDocument::parse(nodes(1000)); }), "ok");
    EXPECT_EQ(outcome([&] { GltfDocument::parse(nodes(600000)); }),
              "Invalid glTF/GLB, unsupported version, or parser memory limit.");

    const auto small = GltfDocument::parse(oracleDocument().glb());
    EXPECT_GT(small->parserBytes(), 0u);
    EXPECT_LT(small->parserBytes(), gltfParserMemoryLimit);
}
