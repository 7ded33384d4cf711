#include "viewer3d/models/LegacyGltf1Adapter.h"

#include "viewer3d/models/GltfDocument.h"
#include "support/LegacyB3dmFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cgltf.h>
#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using VantrelTest::LegacyB3dmFixture;

namespace {

std::string outcome(const LegacyB3dmFixture& fixture, LegacyGltf1Glb* out = nullptr)
{
    try {
        LegacyGltf1Glb result = adaptLegacyGltf1(readB3dmContainer(fixture.b3dm()));
        if (out)
            *out = result;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}

struct Glb2Parts {
    quint32 version = 0;
    quint32 total = 0;
    QByteArray json;
    QByteArray bin;
};

Glb2Parts split(const QByteArray& glb)
{
    Glb2Parts p;
    p.version = qFromLittleEndian<quint32>(glb.constData() + 4);
    p.total = qFromLittleEndian<quint32>(glb.constData() + 8);
    const quint32 jsonLength = qFromLittleEndian<quint32>(glb.constData() + 12);
    EXPECT_EQ(qFromLittleEndian<quint32>(glb.constData() + 16), 0x4E4F534Au);
    p.json = glb.mid(20, jsonLength);
    const qsizetype binHeader = 20 + jsonLength;
    const quint32 binLength = qFromLittleEndian<quint32>(glb.constData() + binHeader);
    EXPECT_EQ(qFromLittleEndian<quint32>(glb.constData() + binHeader + 4), 0x004E4942u);
    p.bin = glb.mid(binHeader + 8, binLength);
    return p;
}

QJsonObject member(const QJsonObject& o, const char* path1, const char* path2 = nullptr)
{
    QJsonObject r = o.value(QLatin1String(path1)).toObject();
    return path2 ? r.value(QLatin1String(path2)).toObject() : r;
}

void setPath(QJsonObject& root, const QStringList& path, const QJsonValue& value)
{
    if (path.size() == 1) {
        if (value.isUndefined())
            root.remove(path[0]);
        else
            root.insert(path[0], value);
        return;
    }
    QJsonObject child = root.value(path[0]).toObject();
    setPath(child, path.mid(1), value);
    root.insert(path[0], child);
}

} // namespace

TEST(LegacyGltf1Adapter, ConformingFixtureBecomesGlb2)
{
    const LegacyB3dmFixture fixture = LegacyB3dmFixture::make();
    LegacyGltf1Glb result;
    ASSERT_EQ(outcome(fixture, &result), "ok");
    EXPECT_EQ(result.rtcCenter.x, 1000.5);
    EXPECT_EQ(result.rtcCenter.y, -2000.25);
    EXPECT_EQ(result.rtcCenter.z, 3000.0);

    const Glb2Parts parts = split(result.glb);
    EXPECT_EQ(parts.version, 2u);
    EXPECT_EQ(parts.total, quint32(result.glb.size()));
    EXPECT_EQ(parts.total, 28u + parts.json.size() + parts.bin.size());
    EXPECT_EQ(parts.json.size() % 4, 0);
    QByteArray paddedBody = fixture.body;
    while (paddedBody.size() % 4)
        paddedBody.append('\0');
    EXPECT_EQ(parts.bin, paddedBody);

    const QJsonObject json = QJsonDocument::fromJson(parts.json).object();
    EXPECT_EQ(member(json, "asset").value(QStringLiteral("version")).toString(), QStringLiteral("2.0"));
    EXPECT_EQ(json.value(QStringLiteral("extensionsUsed")).toArray(), QJsonArray{QStringLiteral("KHR_materials_unlit")});
    EXPECT_EQ(json.value(QStringLiteral("scene")).toInt(-1), 0);
    const QJsonArray buffers = json.value(QStringLiteral("buffers")).toArray();
    ASSERT_EQ(buffers.size(), 1);
    EXPECT_EQ(buffers[0].toObject(), (QJsonObject{{QStringLiteral("byteLength"), fixture.body.size()}}));
    // Ids in ascending order: accessors idx 0, pos 1, uv 2; views bvFs 0, bvIdx 1, bvImg 2, bvPos 3, bvUv 4, bvVs 5.
    const QJsonObject primitive = json.value(QStringLiteral("meshes")).toArray()[0].toObject()
                                      .value(QStringLiteral("primitives")).toArray()[0].toObject();
    EXPECT_EQ(primitive.value(QStringLiteral("indices")).toInt(), 0);
    EXPECT_EQ(member(primitive, "attributes").value(QStringLiteral("POSITION")).toInt(), 1);
    EXPECT_EQ(member(primitive, "attributes").value(QStringLiteral("TEXCOORD_0")).toInt(), 2);
    EXPECT_EQ(primitive.value(QStringLiteral("mode")).toInt(), 4);
    EXPECT_EQ(json.value(QStringLiteral("accessors")).toArray()[1].toObject().value(QStringLiteral("bufferView")).toInt(), 3);
    EXPECT_EQ(json.value(QStringLiteral("images")).toArray()[0].toObject(),
              (QJsonObject{{QStringLiteral("bufferView"), 2}, {QStringLiteral("mimeType"), QStringLiteral("image/png")}}));
    const QJsonObject material = json.value(QStringLiteral("materials")).toArray()[0].toObject();
    EXPECT_EQ(member(material, "pbrMetallicRoughness", "baseColorTexture").value(QStringLiteral("index")).toInt(-1), 0);
    EXPECT_EQ(member(material, "pbrMetallicRoughness").value(QStringLiteral("metallicFactor")).toDouble(-1), 0.0);
    EXPECT_TRUE(member(material, "extensions").contains(QStringLiteral("KHR_materials_unlit")));
    EXPECT_EQ(json.value(QStringLiteral("nodes")).toArray()[0].toObject(), (QJsonObject{{QStringLiteral("mesh"), 0}}));
}

TEST(LegacyGltf1Adapter, OutputReadsLikeTheSourceThroughCgltfAndTinygltf)
{
    LegacyGltf1Glb result;
    ASSERT_EQ(outcome(LegacyB3dmFixture::make(), &result), "ok");

    auto document = GltfDocument::parse(result.glb);
    document->setBufferData(0, document->binaryChunk().toByteArray());
    ASSERT_NO_THROW(document->validate());
    const cgltf_primitive& primitive = document->data()->meshes[0].primitives[0];
    const auto positions = document->accessorFloats(static_cast<std::size_t>(primitive.attributes[0].data - document->data()->accessors));
    const auto indices = document->accessorFloats(static_cast<std::size_t>(primitive.indices - document->data()->accessors));
    ASSERT_EQ(positions.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(positions[i], LegacyB3dmFixture::positions[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(indices[i], LegacyB3dmFixture::indices[i]);

    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn,
                                            reinterpret_cast<const unsigned char*>(result.glb.constData()),
                                            static_cast<unsigned>(result.glb.size())))
        << err;
    const tinygltf::Primitive& p = model.meshes[0].primitives[0];
    const tinygltf::Accessor& pos = model.accessors[p.attributes.at("POSITION")];
    const tinygltf::BufferView& view = model.bufferViews[pos.bufferView];
    const float* data = reinterpret_cast<const float*>(model.buffers[0].data.data() + view.byteOffset + pos.byteOffset);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(data[i], LegacyB3dmFixture::positions[i]);
    const tinygltf::Accessor& idx = model.accessors[p.indices];
    const auto* index = reinterpret_cast<const std::uint16_t*>(
        model.buffers[0].data.data() + model.bufferViews[idx.bufferView].byteOffset);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(index[i], LegacyB3dmFixture::indices[i]);
    EXPECT_EQ(model.images.size(), 1u);
    EXPECT_EQ(model.images[0].width, 2);
}

TEST(LegacyGltf1Adapter, IdsAreNumberedInAscendingOrder)
{
    LegacyB3dmFixture fixture = LegacyB3dmFixture::make();
    QJsonObject samplers{{QStringLiteral("b"), QJsonObject{{QStringLiteral("magFilter"), 9728}}},
                         {QStringLiteral("a"), QJsonObject{{QStringLiteral("magFilter"), 9729}}}};
    fixture.gltf.insert(QStringLiteral("samplers"), samplers);
    setPath(fixture.gltf, {QStringLiteral("textures"), QStringLiteral("tex"), QStringLiteral("sampler")}, QStringLiteral("b"));
    LegacyGltf1Glb result;
    ASSERT_EQ(outcome(fixture, &result), "ok");
    const QJsonObject json = QJsonDocument::fromJson(split(result.glb).json).object();
    const QJsonArray out = json.value(QStringLiteral("samplers")).toArray();
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].toObject().value(QStringLiteral("magFilter")).toInt(), 9729);
    EXPECT_EQ(json.value(QStringLiteral("textures")).toArray()[0].toObject().value(QStringLiteral("sampler")).toInt(), 1);
}

TEST(LegacyGltf1Adapter, ImageWithoutMimeTypeAndHelpers)
{
    LegacyB3dmFixture fixture = LegacyB3dmFixture::make();
    setPath(fixture.gltf,
            {QStringLiteral("images"), QStringLiteral("img"), QStringLiteral("extensions"), QStringLiteral("KHR_binary_glTF"),
             QStringLiteral("mimeType")},
            QJsonValue::Undefined);
    LegacyGltf1Glb result;
    ASSERT_EQ(outcome(fixture, &result), "ok");
    const QJsonObject json = QJsonDocument::fromJson(split(result.glb).json).object();
    EXPECT_EQ(json.value(QStringLiteral("images")).toArray()[0].toObject(), (QJsonObject{{QStringLiteral("bufferView"), 2}}));

    LegacyIdIndex index;
    index[QStringLiteral("bufferViews")] = {{QStringLiteral("v"), 0}};
    EXPECT_EQ(resolveLegacyReference(index, QStringLiteral("bufferViews"), QStringLiteral("v")), 0);
    EXPECT_THROW(resolveLegacyReference(index, QStringLiteral("bufferViews"), 0), std::runtime_error);
    EXPECT_THROW(resolveLegacyReference(index, QStringLiteral("nodes"), QStringLiteral("v")), std::runtime_error);
    EXPECT_NO_THROW(requireLegacyFields(QJsonObject{{QStringLiteral("a"), 1}}, {QStringLiteral("a")}));
    EXPECT_THROW(requireLegacyFields(QJsonObject{{QStringLiteral("A"), 1}}, {QStringLiteral("a")}), std::runtime_error);
    const QJsonObject gltf{{QStringLiteral("bufferViews"),
                            QJsonObject{{QStringLiteral("v"), QJsonObject{{QStringLiteral("byteOffset"), 1}, {QStringLiteral("byteLength"), 2}}}}}};
    EXPECT_EQ(legacyBinaryView(gltf, index, "abcd", QStringLiteral("v")), QByteArray("bc"));
    EXPECT_THROW(legacyBinaryView(gltf, index, "ab", QStringLiteral("v")), std::runtime_error);
}

TEST(LegacyGltf1Adapter, OneRuleBreaks)
{
    using Change = std::function<void(LegacyB3dmFixture&)>;
    auto set = [](QStringList path, QJsonValue value) -> Change {
        return [path, value](LegacyB3dmFixture& f) { setPath(f.gltf, path, value); };
    };
    const QString s = QStringLiteral("shaders");
    struct Case {
        const char* name;
        Change change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no CESIUM_RTC", set({QStringLiteral("extensions")}, QJsonValue::Undefined), "Missing legacy CESIUM_RTC center"},
        {"quoted centre", set({QStringLiteral("extensions"), QStringLiteral("CESIUM_RTC"), QStringLiteral("center")},
                              QJsonArray{1, QStringLiteral("2"), 3}), "Invalid legacy RTC"},
        {"root asset", set({QStringLiteral("asset")}, QJsonObject{}), "Unsupported field in Verezodo glTF 1 profile"},
        {"accessor byteStride", set({QStringLiteral("accessors"), QStringLiteral("pos"), QStringLiteral("byteStride")}, 12),
         "Unsupported field in Verezodo glTF 1 profile"},
        {"node matrix", set({QStringLiteral("nodes"), QStringLiteral("node"), QStringLiteral("matrix")}, QJsonArray{}),
         "Unsupported field in Verezodo glTF 1 profile"},
        {"node children", set({QStringLiteral("nodes"), QStringLiteral("node"), QStringLiteral("children")}, QJsonArray{}),
         "Unsupported field in Verezodo glTF 1 profile"},
        {"no mode", [](LegacyB3dmFixture& f) {
             QJsonObject mesh = f.gltf.value(QStringLiteral("meshes")).toObject().value(QStringLiteral("mesh")).toObject();
             QJsonArray primitives = mesh.value(QStringLiteral("primitives")).toArray();
             QJsonObject p = primitives[0].toObject();
             p.remove(QStringLiteral("mode"));
             primitives[0] = p;
             setPath(f.gltf, {QStringLiteral("meshes"), QStringLiteral("mesh"), QStringLiteral("primitives")}, primitives);
         }, "Legacy adapter only supports triangles"},
        {"format 6408", set({QStringLiteral("textures"), QStringLiteral("tex"), QStringLiteral("format")}, 6408),
         "Only opaque RGB legacy textures supported"},
        {"wrong buffer id", [](LegacyB3dmFixture& f) {
             const QJsonValue buffer = f.gltf.value(QStringLiteral("buffers")).toObject().value(QStringLiteral("binary_glTF"));
             f.gltf.insert(QStringLiteral("buffers"), QJsonObject{{QStringLiteral("other"), buffer}});
             QJsonObject views = f.gltf.value(QStringLiteral("bufferViews")).toObject();
             for (auto it = views.begin(); it != views.end(); ++it) {
                 QJsonObject v = it.value().toObject();
                 v.insert(QStringLiteral("buffer"), QStringLiteral("other"));
                 it.value() = v;
             }
             f.gltf.insert(QStringLiteral("bufferViews"), views);
         }, "Expected one exact embedded legacy buffer"},
        {"body one byte longer", [](LegacyB3dmFixture& f) { f.body.append('\0'); }, "Expected one exact embedded legacy buffer"},
        {"shader with an extra line feed", [](LegacyB3dmFixture& f) {
             f = LegacyB3dmFixture::make(QByteArray(VantrelTest::legacyVertexShader) + "\n");
         }, "Unsupported legacy shader program"},
        {"shader stage swapped", set({s, QStringLiteral("vs"), QStringLiteral("type")}, 35632), "Unexpected shader stage"},
        {"third shader", set({s, QStringLiteral("gs")}, QJsonObject{}), "Unsupported legacy shaders"},
        {"third enable value", set({QStringLiteral("techniques"), QStringLiteral("tech"), QStringLiteral("states"), QStringLiteral("enable")},
                                   QJsonArray{2929, 2884, 3042}), "Unsupported legacy technique/state"},
        {"extra parameter member", set({QStringLiteral("techniques"), QStringLiteral("tech"), QStringLiteral("parameters"),
                                        QStringLiteral("tex"), QStringLiteral("count")}, 1), "Unsupported legacy technique/state"},
        {"technique names another program", set({QStringLiteral("techniques"), QStringLiteral("tech"), QStringLiteral("program")},
                                                QStringLiteral("other")), "Unsupported legacy technique/state"},
        {"program attributes swapped", set({QStringLiteral("programs"), QStringLiteral("prog"), QStringLiteral("attributes")},
                                           QJsonArray{QStringLiteral("a_texc"), QStringLiteral("a_pos")}), "Unsupported legacy program binding"},
        {"empty samplers", set({QStringLiteral("samplers")}, QJsonObject{}), "Broken legacy object reference"},
        {"no samplers", set({QStringLiteral("samplers")}, QJsonValue::Undefined), "Missing legacy dictionary"},
        {"extensionsUsed text", set({QStringLiteral("extensionsUsed")}, QStringLiteral("CESIUM_RTC")),
         "Legacy extensionsUsed must be an array"},
        {"foreign extension", set({QStringLiteral("extensionsUsed")}, QJsonArray{QStringLiteral("KHR_materials_common")}),
         "Unsupported legacy extension"},
        {"material of another technique", set({QStringLiteral("materials"), QStringLiteral("mat"), QStringLiteral("technique")},
                                              QStringLiteral("t2")), "Unknown legacy material technique"},
        {"two meshes on a node", set({QStringLiteral("nodes"), QStringLiteral("node"), QStringLiteral("meshes")},
                                     QJsonArray{QStringLiteral("mesh"), QStringLiteral("mesh")}),
         "Legacy adapter expects one mesh and no node transform"},
        {"scene nodes not an array", set({QStringLiteral("scenes"), QStringLiteral("defaultScene"), QStringLiteral("nodes")},
                                         QStringLiteral("node")), "Missing legacy scene nodes"},
        {"root scene missing", set({QStringLiteral("scene")}, QJsonValue::Undefined), "Broken legacy object reference"},
        {"dictionary entry not an object", set({QStringLiteral("nodes"), QStringLiteral("n2")}, 3),
         "Legacy dictionary entry must be object"},
        {"shader view out of bounds", set({QStringLiteral("bufferViews"), QStringLiteral("bvFs"), QStringLiteral("byteLength")}, 100000),
         "Legacy binary view out of bounds"},
    };
    for (const Case& c : cases) {
        LegacyB3dmFixture fixture = LegacyB3dmFixture::make();
        c.change(fixture);
        EXPECT_EQ(outcome(fixture), c.expected) << c.name;
    }

    // A b3dm with a table, or a GLB 2, never reaches the conversion.
    B3dmContainer withTables = readB3dmContainer(LegacyB3dmFixture::make().b3dm());
    withTables.tableFree = false;
    EXPECT_THROW(adaptLegacyGltf1(withTables), std::runtime_error);
}
