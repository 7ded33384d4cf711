#include "viewer3d/models/GltfModelReader.h"
#include "ModelTestText.h"
#include "GltfComponentTypes.h"
#include "viewer3d/models/GltfPreviewMesh.h"
#include "viewer3d/models/ModelFileRead.h"
#include "ModelFileReadHookReset.h"

#include "support/GltfTestWriter.h"
#include "support/LegacyB3dmFixture.h"
#include "ModelTestImages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMatrix4x4>
#include <QQuaternion>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using namespace Vantrel3DTest;
using VantrelTest::GltfTestWriter;

namespace {

using Vantrel3DTest::kFloat;
using Vantrel3DTest::kUnsignedShort;


void writeModelFixture(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture");
}

std::string readOutcome(const QString& path, GltfModel* out = nullptr, std::uint64_t budget = 32ull << 20,
                        const std::function<bool()>& cancelRequested = {})
{
    const std::atomic<bool> cancel{false};
    try {
        GltfModel model = readGltfModel(path, cancel, cancelRequested, budget, DegenerateTrianglePolicy::Skip);
        if (out)
            *out = std::move(model);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}

int triangleMesh(GltfTestWriter& w, const std::vector<float>& positions, int material = -1, bool indexed = false,
                 bool uv = false)
{
    QJsonObject attributes{{s("POSITION"), w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), kFloat,
                                                          int(positions.size() / 3), s("VEC3"))}};
    if (uv) {
        std::vector<float> uvs;
        for (std::size_t i = 0; i < positions.size() / 3; ++i)
            uvs.insert(uvs.end(), {float(i % 2), float((i / 2) % 2)});
        attributes.insert(s("TEXCOORD_0"), w.addAccessor(w.addView(GltfTestWriter::bytesOf(uvs)), kFloat,
                                                         int(uvs.size() / 2), s("VEC2")));
    }
    int indices = -1;
    if (indexed) {
        std::vector<std::uint16_t> idx;
        for (std::size_t i = 0; i + 2 < positions.size() / 3; ++i)
            idx.insert(idx.end(), {0, std::uint16_t(i + 1), std::uint16_t(i + 2)});
        indices = w.addAccessor(w.addView(GltfTestWriter::bytesOf(idx)), kUnsignedShort, int(idx.size()), s("SCALAR"));
    }
    return w.addMesh(attributes, indices, material);
}

GltfTestWriter oneTriangle()
{
    GltfTestWriter w;
    w.append(s("nodes"), QJsonObject{{s("mesh"), triangleMesh(w, {0, 0, 0, 1, 0, 0, 0, 0, -1})}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    return w;
}

// A hierarchy with TRS nodes, indexed and plain meshes, two materials and a texture.
GltfTestWriter oracleModel()
{
    GltfTestWriter w;
    const int img = w.append(s("images"), QJsonObject{{s("bufferView"), w.addView(Vantrel3DTest::encodedImage(Vantrel3DTest::patternImage(4, 4)))},
                                                    {s("mimeType"), s("image/png")}});
    const int tex = w.append(s("textures"), QJsonObject{{s("source"), img}});
    const int textured = w.append(s("materials"), QJsonObject{{s("pbrMetallicRoughness"), QJsonObject{{s("baseColorTexture"), QJsonObject{{s("index"), tex}}}}}});
    const int plain = w.append(s("materials"), QJsonObject{{s("pbrMetallicRoughness"), QJsonObject{{s("baseColorFactor"), QJsonArray{1, 0, 0, 1}}}}});
    const int quad = triangleMesh(w, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, textured, true, true);
    const int tri = triangleMesh(w, {0, 0, 0, 2, 0, 0, 0, 0, -3, 1, 1, 1, 2, 1, 1, 1, 2, 1}, plain);
    w.append(s("nodes"), QJsonObject{{s("translation"), QJsonArray{5, 0, 0}}, {s("rotation"), QJsonArray{0, 0.7071068, 0, 0.7071068}},
                                     {s("children"), QJsonArray{1, 2}}});
    w.append(s("nodes"), QJsonObject{{s("mesh"), quad}, {s("scale"), QJsonArray{2, 2, 2}}});
    w.append(s("nodes"), QJsonObject{{s("mesh"), tri}, {s("translation"), QJsonArray{0, 3, 0}}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    w.root.insert(s("scene"), 0);
    return w;
}

QMatrix4x4 tinyLocal(const tinygltf::Node& node)
{
    QMatrix4x4 m;
    if (node.translation.size() == 3)
        m.translate(float(node.translation[0]), float(node.translation[1]), float(node.translation[2]));
    if (node.rotation.size() == 4)
        m.rotate(QQuaternion(float(node.rotation[3]), float(node.rotation[0]), float(node.rotation[1]), float(node.rotation[2])));
    if (node.scale.size() == 3)
        m.scale(float(node.scale[0]), float(node.scale[1]), float(node.scale[2]));
    return m;
}

// Positions in emission order, walking tinygltf's nodes the reader's way.
std::vector<QVector3D> tinyPositions(const tinygltf::Model& model)
{
    std::vector<QVector3D> out;
    std::vector<std::pair<int, QMatrix4x4>> stack;
    for (int root : model.scenes[0].nodes)
        stack.push_back({root, QMatrix4x4()});
    while (!stack.empty()) {
        const auto [index, parent] = stack.back();
        stack.pop_back();
        const tinygltf::Node& node = model.nodes[index];
        const QMatrix4x4 world = parent * tinyLocal(node);
        for (int child : node.children)
            stack.push_back({child, world});
        if (node.mesh < 0)
            continue;
        for (const tinygltf::Primitive& p : model.meshes[node.mesh].primitives) {
            const tinygltf::Accessor& a = model.accessors[p.attributes.at("POSITION")];
            const tinygltf::BufferView& v = model.bufferViews[a.bufferView];
            const auto* f = reinterpret_cast<const float*>(model.buffers[v.buffer].data.data() + v.byteOffset + a.byteOffset);
            std::vector<int> corners;
            if (p.indices >= 0) {
                const tinygltf::Accessor& ia = model.accessors[p.indices];
                const tinygltf::BufferView& iv = model.bufferViews[ia.bufferView];
                const auto* idx = reinterpret_cast<const std::uint16_t*>(model.buffers[iv.buffer].data.data() + iv.byteOffset);
                corners.assign(idx, idx + ia.count);
            } else {
                for (std::size_t i = 0; i < a.count; ++i)
                    corners.push_back(int(i));
            }
            for (int c : corners)
                out.push_back(world.map(QVector3D(f[3 * c], f[3 * c + 1], f[3 * c + 2])));
        }
    }
    return out;
}

using Vantrel3DTest::HookReset;

} // namespace

TEST(GltfModelReader, PositionsEqualTinygltfAndTriangleCountEqualsAssimp)
{
    QTemporaryDir dir;
    const GltfTestWriter w = oracleModel();
    const QString path = dir.filePath(s("model.glb"));
    writeModelFixture(path, w.glb());
    GltfModel model;
    ASSERT_EQ(readOutcome(path, &model), "ok");

    tinygltf::TinyGLTF loader;
    tinygltf::Model tiny;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&tiny, &err, &warn, path.toStdString())) << err;
    const std::vector<QVector3D> expected = tinyPositions(tiny);
    ASSERT_EQ(model.vertices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(model.vertices[i].position[a], expected[i][a], 1e-5) << i;

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.toStdString(), aiProcess_Triangulate);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    unsigned faces = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        faces += scene->mMeshes[m]->mNumFaces;
    EXPECT_EQ(model.vertices.size() / 3, faces);

    EXPECT_EQ(model.meshNodeCount, 2u);
    EXPECT_EQ(model.sources.size(), 1u);
    EXPECT_EQ(model.sourcePath, path);
    EXPECT_FALSE(model.rtcCenter.has_value());
    ASSERT_EQ(model.materials->instances.size(), 2u);
    EXPECT_EQ(model.materials->ranges.size(), 2u);
    EXPECT_GE(model.notes.size(), 2);

    // Reading twice gives the same result.
    GltfModel again;
    ASSERT_EQ(readOutcome(path, &again), "ok");
    EXPECT_EQ(std::memcmp(again.vertices.data(), model.vertices.data(), model.vertices.size() * sizeof(TerrainVertex)), 0);
    EXPECT_EQ(again.materials->atlas, model.materials->atlas);
}

TEST(GltfModelReader, ExternalBufferAndImageFiles)
{
    QTemporaryDir dir;
    GltfTestWriter w = oracleModel();
    // Move the image out of the buffer into a file in a subfolder.
    QJsonArray images = w.root.value(s("images")).toArray();
    images[0] = QJsonObject{{s("uri"), s("tex/a%20b.png")}};
    w.root.insert(s("images"), images);
    writeModelFixture(dir.filePath(s("tex/a b.png")), Vantrel3DTest::encodedImage(Vantrel3DTest::patternImage(4, 4)));
    writeModelFixture(dir.filePath(s("bin/data.bin")), w.binary + QByteArray(3, '\0'));
    writeModelFixture(dir.filePath(s("model.gltf")), w.gltfWithUri(s("bin/data.bin")));
    GltfModel model;
    ASSERT_EQ(readOutcome(dir.filePath(s("model.gltf")), &model), "ok");
    ASSERT_EQ(model.sources.size(), 3u);
    EXPECT_EQ(model.sources[1].absolutePath, dir.filePath(s("bin/data.bin")));
    EXPECT_EQ(model.sources[2].absolutePath, dir.filePath(s("tex/a b.png")));

    writeModelFixture(dir.filePath(s("bin/data.bin")), w.binary + QByteArray(4, '\0'));
    EXPECT_EQ(readOutcome(dir.filePath(s("model.gltf"))), "External buffer size differs from its declared byteLength.");
    writeModelFixture(dir.filePath(s("bin/data.bin")), w.binary.left(w.binary.size() - 1));
    EXPECT_EQ(readOutcome(dir.filePath(s("model.gltf"))), "Buffer is shorter than its declared byteLength.");
}

TEST(GltfModelReader, TouchedBufferDuringTheReadAsksForARetry)
{
    QTemporaryDir dir;
    const GltfTestWriter w = oneTriangle();
    writeModelFixture(dir.filePath(s("data.bin")), w.binary);
    writeModelFixture(dir.filePath(s("model.gltf")), w.gltfWithUri(s("data.bin")));
    HookReset reset;
    setModelFileReadHookForTesting([](const QString& p) {
        if (!p.endsWith(QLatin1String(".bin")))
            return;
        QFile file(p);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    });
    EXPECT_EQ(readOutcome(dir.filePath(s("model.gltf"))), "Model source changed during reading; retry loading.");
}

// Gives node 0 EXT_mesh_gpu_instancing with its positions as translations.
static void instanceFirstNode(GltfTestWriter& w, bool withBufferView)
{
    QJsonObject instancing{{s("attributes"), QJsonObject{{s("TRANSLATION"), 0}}}};
    if (withBufferView)
        instancing.insert(s("bufferView"), 0);
    QJsonArray nodes = w.root.value(s("nodes")).toArray();
    QJsonObject node = nodes.at(0).toObject();
    node.insert(s("extensions"), QJsonObject{{s("EXT_mesh_gpu_instancing"), instancing}});
    nodes.replace(0, node);
    w.root.insert(s("nodes"), nodes);
    w.root.insert(s("extensionsUsed"), QJsonArray{QJsonValue(s("EXT_mesh_gpu_instancing"))});
}

TEST(GltfModelReader, ReaderTable)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<QByteArray()> file;
        const char* expected;
        std::uint64_t budget = 32ull << 20;
    };
    auto withBuffer = [](const QJsonObject& buffer) {
        GltfTestWriter w = oneTriangle();
        return [w, buffer] {
            QJsonObject root = w.root;
            root.insert(s("buffers"), QJsonArray{QJsonValue(buffer)});
            return QJsonDocument(root).toJson(QJsonDocument::Compact);
        };
    };
    auto changed = [](const std::function<void(GltfTestWriter&)>& change) {
        return [change] {
            GltfTestWriter w = oneTriangle();
            change(w);
            return w.glb();
        };
    };
    // A second buffer, without uri, holding a view and an accessor in it.
    auto unusedAccessorOnBufferWithoutData = [](bool usedByTheMesh) {
        return [usedByTheMesh] {
            QJsonObject root = QJsonDocument::fromJson(oneTriangle().gltfWithDataUri()).object();
            auto add = [&root](const char* array, const QJsonObject& item) {
                QJsonArray items = root.value(s(array)).toArray();
                items.append(item);
                root.insert(s(array), items);
                return int(items.size() - 1);
            };
            const int buffer = add("buffers", QJsonObject{{s("byteLength"), 12}});
            const int view = add("bufferViews", QJsonObject{{s("buffer"), buffer}, {s("byteLength"), 12}});
            const int accessor = add("accessors", QJsonObject{{s("bufferView"), view}, {s("componentType"), kFloat},
                                                             {s("count"), 3}, {s("type"), s("SCALAR")}});
            if (usedByTheMesh) {
                QJsonArray meshes = root.value(s("meshes")).toArray();
                QJsonObject mesh = meshes.at(0).toObject();
                QJsonArray primitives = mesh.value(s("primitives")).toArray();
                QJsonObject primitive = primitives.at(0).toObject();
                QJsonObject attributes = primitive.value(s("attributes")).toObject();
                attributes.insert(s("_EXTRA"), accessor);
                primitive.insert(s("attributes"), attributes);
                primitives.replace(0, primitive);
                mesh.insert(s("primitives"), primitives);
                meshes.replace(0, mesh);
                root.insert(s("meshes"), meshes);
            }
            return QJsonDocument(root).toJson(QJsonDocument::Compact);
        };
    };
    const qint64 length = oneTriangle().binary.size();
    const QByteArray base64 = oneTriangle().binary.toBase64();
    writeModelFixture(dir.filePath(s("sub/data.bin")), oneTriangle().binary);
    writeModelFixture(dir.filePath(s("data.bin")), oneTriangle().binary);
    const std::vector<Case> cases = {
        {"budget 215", [] { return QByteArray(); }, "Model vertex budget must be between one triangle and 64 MiB.", 215},
        {"budget 64 MiB + 1", [] { return QByteArray(); }, "Model vertex budget must be between one triangle and 64 MiB.", 67108865},
        {"budget 216", [] { return oneTriangle().glb(); }, "ok", 216},
        {"two triangles in 216", [] {
             GltfTestWriter w;
             w.append(s("nodes"), QJsonObject{{s("mesh"), triangleMesh(w, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0})}});
             return w.glb();
         }, "Scene geometry exceeds model vertex budget or has invalid triangles.", 216},
        {"GLB 2 inside b3dm", [] {
             const QByteArray glb = oneTriangle().glb();
             return VantrelTest::b3dmFrom(QByteArray(R"({"BATCH_LENGTH":0})").leftJustified(36, ' '), {}, {}, {}, glb,
                                          int((8 - glb.size() % 8) % 8));
         }, "Legacy adapter requires table-free GLB 1 b3dm"},
        {"buffer without uri in JSON", withBuffer(QJsonObject{{s("byteLength"), length}}), "Missing GLB binary buffer."},
        {"subfolder buffer", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), s("sub/data.bin")}}), "ok"},
        {"scheme", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), s("file:///tmp/data.bin")}}),
         "Buffer URI must reference a local relative file."},
        {"query", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), s("data.bin?v=1")}}),
         "Buffer URI must reference a local relative file."},
        {"fragment", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), s("data.bin#x")}}),
         "Buffer URI must reference a local relative file."},
        {"rooted", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), dir.filePath(s("data.bin"))}}),
         "Absolute buffer paths are not supported."},
        {"drive letter", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), s("C:/data.bin")}}),
         "Buffer URI must reference a local relative file."},
        {"encoded colon", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), s("./a%3Adata.bin")}}),
         "Absolute buffer paths are not supported."},
        {"data URI", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), QString::fromLatin1("data:application/octet-stream;base64," + base64)}}), "ok"},
        {"data URI without base64", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), QString::fromLatin1("data:application/octet-stream," + base64)}}),
         "Only base64 buffer data URIs are supported."},
        {"data URI bad character", withBuffer(QJsonObject{{s("byteLength"), length}, {s("uri"), s("data:;base64,AA*A")}}),
         "Invalid base64 buffer."},
        {"buffers over the limit", withBuffer(QJsonObject{{s("byteLength"), 67108865}, {s("uri"), s("data.bin")}}),
         "Model buffers exceed configured limit."},
        {"extensionsRequired", changed([](GltfTestWriter& w) {
             w.root.insert(s("extensionsUsed"), QJsonArray{QJsonValue(s("KHR_materials_unlit"))});
             w.root.insert(s("extensionsRequired"), QJsonArray{QJsonValue(s("KHR_materials_unlit"))});
         }), "This model requires an unsupported glTF extension."},
        {"repeated root", changed([](GltfTestWriter& w) { w.root.insert(s("scenes"), QJsonArray{QJsonValue(QJsonObject{{s("nodes"), QJsonArray{0, 0}}})}); }),
         "Repeated or cyclic scene node."},
        // cgltf itself refuses a scene that lists a node below another root.
        {"node and its ancestor", changed([](GltfTestWriter& w) {
             w.append(s("nodes"), QJsonObject{{s("children"), QJsonArray{0}}});
             w.root.insert(s("scenes"), QJsonArray{QJsonValue(QJsonObject{{s("nodes"), QJsonArray{1, 0}}})});
         }), "Invalid glTF/GLB, unsupported version, or parser memory limit."},
        {"no geometry", changed([](GltfTestWriter& w) { w.root.insert(s("scenes"), QJsonArray{QJsonValue(QJsonObject{{s("nodes"), QJsonArray{}}})}); }),
         "Selected scene contains no usable triangle geometry."},
        {"animation", changed([](GltfTestWriter& w) { w.root.insert(s("animations"), QJsonArray{QJsonValue(QJsonObject{{s("channels"), QJsonArray{}}, {s("samplers"), QJsonArray{}}})}); }),
         "Animation and skinning are not supported yet."},
        // The extension's published form has no "bufferView"; the reader's own refusal names it either way.
        {"GPU instancing", changed([](GltfTestWriter& w) { instanceFirstNode(w, false); }),
         "Skinning/GPU instancing is not supported yet."},
        {"GPU instancing with a buffer view", changed([](GltfTestWriter& w) { instanceFirstNode(w, true); }),
         "Skinning/GPU instancing is not supported yet."},
        // Objects no scene uses that break no rule of the format: a buffer
        // without data that no view reads, padded matrix accessors, and
        // integers written with a zero fraction.
        {"unused buffer without uri in JSON", [] {
             QJsonObject root = QJsonDocument::fromJson(oneTriangle().gltfWithDataUri()).object();
             QJsonArray buffers = root.value(s("buffers")).toArray();
             buffers.append(QJsonObject{{s("byteLength"), 64}});
             root.insert(s("buffers"), buffers);
             return QJsonDocument(root).toJson(QJsonDocument::Compact);
         }, "ok"},
        // An accessor nothing uses in a buffer without data: nothing reads
        // the buffer. Used by the mesh, the same accessor needs the data.
        {"unused accessor in a buffer without data", unusedAccessorOnBufferWithoutData(false), "ok"},
        {"used accessor in a buffer without data", unusedAccessorOnBufferWithoutData(true),
         "Missing GLB binary buffer."},
        {"padded matrix accessors", changed([](GltfTestWriter& w) {
             // mat2 of bytes: 2 columns of 4; mat3 of bytes: 3 of 4; mat3 of shorts: 3 of 8.
             w.addAccessor(w.addView(QByteArray(16, '\1')), kUnsignedByte, 2, s("MAT2"));
             w.addAccessor(w.addView(QByteArray(24, '\1')), kUnsignedByte, 2, s("MAT3"));
             w.addAccessor(w.addView(QByteArray(48, '\1')), kUnsignedShort, 2, s("MAT3"));
         }), "ok"},
        // The format bounds a matrix's last element by its components, the
        // parser by its padded columns: unused, the format's bound is enough;
        // read by the scene (a custom attribute), the parser's still holds.
        {"unused matrix accessors within the format's bound", changed([](GltfTestWriter& w) {
             w.addAccessor(w.addView(QByteArray(4, '\1')), kUnsignedByte, 1, s("MAT2"));
             w.addAccessor(w.addView(QByteArray(21, '\1')), kUnsignedByte, 2, s("MAT3"));
             w.addAccessor(w.addView(QByteArray(18, '\1')), kUnsignedShort, 1, s("MAT3"));
         }), "ok"},
        {"used matrix accessor within only the format's bound", changed([](GltfTestWriter& w) {
             const int matrices = w.addAccessor(w.addView(QByteArray(33, '\1')), kUnsignedByte, 3, s("MAT3"));
             QJsonArray meshes = w.root.value(s("meshes")).toArray();
             QJsonObject mesh = meshes.at(0).toObject();
             QJsonArray primitives = mesh.value(s("primitives")).toArray();
             QJsonObject primitive = primitives.at(0).toObject();
             QJsonObject attributes = primitive.value(s("attributes")).toObject();
             attributes.insert(s("_MATRIX"), matrices);
             primitive.insert(s("attributes"), attributes);
             primitives.replace(0, primitive);
             mesh.insert(s("primitives"), primitives);
             meshes.replace(0, mesh);
             w.root.insert(s("meshes"), meshes);
         }), "Invalid glTF accessors, indices, scene hierarchy or buffer bounds."},
        {"integers written with a zero fraction", [] {
             // Every integer of the document outside its strings.
             QByteArray json = oracleModel().gltfWithDataUri();
             const QString text = QString::fromLatin1(json).replace(
                 QRegularExpression(s("(?<=[:\\[,])(-?\\d+)(?=[,\\]}])")), s("\\1.0"));
             EXPECT_TRUE(text.contains(s("\"count\":4.0"))) << text.toStdString();
             return text.toLatin1();
         }, "ok"},
        {"not a model", [] { return QByteArray("hello"); }, "Invalid glTF/GLB, unsupported version, or parser memory limit."},
        {"empty file", [] { return QByteArray(); }, "Model input exceeds the file/buffer size limit."},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("case%1.gltf").arg(n++));
        const QByteArray bytes = c.file();
        if (!bytes.isNull() || std::string(c.name) == "empty file")
            writeModelFixture(path, bytes);
        EXPECT_EQ(readOutcome(path, nullptr, c.budget), c.expected) << c.name;
    }
}

// Every integer member of a glTF is a JSON number, which may be written with
// a fraction or an exponent: each spelling of the integer reads as it, and a
// spelling of anything else is refused for what it is.
TEST(GltfModelReader, IntegersReadAsTheirValueInEveryNumberSpelling)
{
    QTemporaryDir dir;
    // A strip of 12 triangles through 36 indices: a count read short shows.
    std::vector<float> strip;
    for (int i = 0; i < 14; ++i)
        strip.insert(strip.end(), {float(i / 2), float(i % 2), 0});
    GltfTestWriter w;
    w.append(s("nodes"), QJsonObject{{s("mesh"), triangleMesh(w, strip)}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    w.root.insert(s("scene"), 0);
    std::vector<std::uint16_t> indices;
    for (int t = 0; t < 12; ++t)
        indices.insert(indices.end(), {std::uint16_t(t % 2 ? t + 1 : t), std::uint16_t(t % 2 ? t : t + 1),
                                       std::uint16_t(t + 2)});
    const int indexView = w.addView(GltfTestWriter::bytesOf(indices));
    QJsonArray meshes = w.root.value(s("meshes")).toArray();
    QJsonObject mesh = meshes.at(0).toObject();
    QJsonArray primitives = mesh.value(s("primitives")).toArray();
    QJsonObject primitive = primitives.at(0).toObject();
    primitive.insert(s("indices"), w.addAccessor(indexView, kUnsignedShort, 36, s("SCALAR")));
    primitive.insert(s("mode"), 4);
    primitives.replace(0, primitive);
    mesh.insert(s("primitives"), primitives);
    meshes.replace(0, mesh);
    w.root.insert(s("meshes"), meshes);
    const QByteArray json = w.gltfWithDataUri();
    ASSERT_EQ(json.count("\"count\":36"), 1);
    ASSERT_EQ(json.count("\"byteOffset\":168"), 1);
    ASSERT_EQ(json.count("\"indices\":1"), 1);

    const QString notWhole = s("glTF integer value %1 is not a whole number.");
    const QString outOfRange = s("glTF integer value %1 is out of range.");
    struct Case {
        const char* member;   // as written by the writer
        const char* spelling; // its value written another way
        QString expected;     // "ok" with all 36 corners, or the refusal
    };
    const QString ok = s("ok");
    const QString longOne = s("1.") + QString(130, QLatin1Char('0'));
    const std::vector<Case> cases = {
        {"\"count\":36", "36", ok},
        {"\"count\":36", "3.6e1", ok},
        {"\"count\":36", "36.0", ok},
        {"\"count\":36", "360E-1", ok},
        {"\"count\":36", "0.36e+2", ok},
        {"\"count\":36", "36.5", notWhole.arg(s("36.5"))},
        {"\"count\":36", "3.65e1", notWhole.arg(s("3.65e1"))},
        {"\"count\":36", "36.0000000000000000001", notWhole.arg(s("36.0000000000000000001"))},
        {"\"count\":36", "-36", outOfRange.arg(s("-36"))},
        {"\"count\":36", "3e9", outOfRange.arg(s("3e9"))},
        {"\"count\":36", "1e400", outOfRange.arg(s("1e400"))},
        {"\"count\":36", "true", notWhole.arg(s("true"))},
        {"\"byteLength\":240", "2.4e2", ok},
        {"\"byteLength\":240", "2400e-1", ok},
        {"\"byteLength\":240", "240.0", ok},
        {"\"byteLength\":240", "1e20", outOfRange.arg(s("1e20"))},
        {"\"byteOffset\":168", "1.68e2", ok},
        {"\"byteOffset\":168", "168.5", notWhole.arg(s("168.5"))},
        {"\"componentType\":5123", "5.123e3", ok},
        {"\"componentType\":5123", "5123.5", notWhole.arg(s("5123.5"))},
        {"\"indices\":1", "1e0", ok},
        {"\"indices\":1", "10e-1", ok},
        {"\"indices\":1", "1.5", notWhole.arg(s("1.5"))},
        {"\"indices\":1", "-1", outOfRange.arg(s("-1"))},
        {"\"mode\":4", "4.0e0", ok},
        {"\"scene\":0", "-0.0", ok},
        {"\"scene\":0", "0e5", ok},
        // Longer than the parser's copy of a token, which would cut it.
        {"\"scene\":0", nullptr, outOfRange.arg(longOne.left(40) + s("..."))},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray member(c.member);
        const QByteArray key = member.left(member.indexOf(':') + 1);
        const QByteArray spelling = c.spelling ? QByteArray(c.spelling) : longOne.toLatin1();
        ASSERT_EQ(json.count(member), 1) << c.member;
        QByteArray changed = json;
        changed.replace(member, key + spelling);
        const QString path = dir.filePath(QStringLiteral("spelling%1.gltf").arg(n++));
        writeModelFixture(path, changed);
        GltfModel model;
        const std::string result = readOutcome(path, &model);
        EXPECT_EQ(result, c.expected.toStdString()) << c.member << " as " << spelling.toStdString();
        if (result == "ok")
            EXPECT_EQ(model.vertices.size(), 36u) << c.member << " as " << spelling.toStdString();
    }
}

TEST(GltfModelReader, ScenesNotesAndLegacyB3dm)
{
    QTemporaryDir dir;
    GltfTestWriter noScene = oneTriangle();
    noScene.root.remove(s("scenes"));
    noScene.append(s("nodes"), QJsonObject{{s("mesh"), 0}, {s("translation"), QJsonArray{5, 0, 0}}});
    writeModelFixture(dir.filePath(s("a.glb")), noScene.glb());
    GltfModel model;
    ASSERT_EQ(readOutcome(dir.filePath(s("a.glb")), &model), "ok");
    EXPECT_EQ(model.vertices.size(), 6u);
    EXPECT_EQ(model.notes.size(), 2);

    GltfTestWriter twoScenes = oneTriangle();
    twoScenes.append(s("nodes"), QJsonObject{{s("mesh"), 0}});
    twoScenes.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0, 1}}});
    twoScenes.root.insert(s("extensionsUsed"), QJsonArray{s("KHR_materials_unlit"), s("EXT_mesh_features")});
    twoScenes.append(s("materials"), QJsonObject{{s("extensions"), QJsonObject{{s("KHR_materials_unlit"), QJsonObject{}}}}});
    writeModelFixture(dir.filePath(s("b.glb")), twoScenes.glb());
    ASSERT_EQ(readOutcome(dir.filePath(s("b.glb")), &model), "ok");
    EXPECT_EQ(model.vertices.size(), 3u);
    ASSERT_EQ(model.notes.size(), 4);
    EXPECT_EQ(model.notes[2], s("Optional extension not applied: KHR_materials_unlit"));
    EXPECT_EQ(model.notes[3], s("Only the default scene (or first scene when unspecified) is shown."));

    const VantrelTest::LegacyB3dmFixture legacy = VantrelTest::LegacyB3dmFixture::make();
    writeModelFixture(dir.filePath(s("tile.b3dm")), legacy.b3dm());
    ASSERT_EQ(readOutcome(dir.filePath(s("tile.b3dm")), &model), "ok");
    ASSERT_TRUE(model.rtcCenter.has_value());
    EXPECT_EQ(model.rtcCenter->y, -2000.25);
    ASSERT_EQ(model.vertices.size(), 3u);
    EXPECT_EQ(model.vertices[1].position[0], 2.0f);
    EXPECT_EQ(model.materials->instances[0].flags, float(0x40 | 0x2000));
}

TEST(GltfModelReader, SkippedTrianglesNoteAndCancellation)
{
    QTemporaryDir dir;
    GltfTestWriter w;
    std::vector<float> positions;
    for (int t = 0; t < 5000; ++t)
        positions.insert(positions.end(), {float(t), 0, 0, float(t) + 1, 0, 0, float(t), 1, 0});
    positions.insert(positions.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0});
    w.append(s("nodes"), QJsonObject{{s("mesh"), triangleMesh(w, positions)}});
    writeModelFixture(dir.filePath(s("big.glb")), w.glb());
    GltfModel model;
    ASSERT_EQ(readOutcome(dir.filePath(s("big.glb")), &model), "ok");
    EXPECT_EQ(model.skippedDegenerateTriangles, 1u);
    EXPECT_EQ(model.notes.last(), s("Skipped 1 zero-area source triangles; source file unchanged."));

    // The callback says stop once the triangle loop runs; it is polled every
    // 1024 triangles, so the read ends well before the 5000th.
    int calls = 0;
    EXPECT_EQ(readOutcome(dir.filePath(s("big.glb")), nullptr, 32ull << 20, [&] { return ++calls > 8; }),
              "Model load cancelled.");
}

TEST(GltfModelReader, DetailedLimitsAreValidatedInOrder)
{
    const std::atomic<bool> cancel{false};
    auto outcome = [&](const std::function<void(DetailedModelImportLimits&)>& change) {
        DetailedModelImportLimits limits;
        change(limits);
        try {
            readDetailedGltfModel(QStringLiteral("/nonexistent/model.glb"), cancel, limits, {}, DegenerateTrianglePolicy::Skip);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("ok");
    };
    EXPECT_EQ(outcome([](auto& l) { l.maxFileBytes = 0; }), "Detailed model file/buffer limits must be 1 byte..1 GiB.");
    EXPECT_EQ(outcome([](auto& l) { l.maxBufferBytes = (1ull << 30) + 1; }), "Detailed model file/buffer limits must be 1 byte..1 GiB.");
    EXPECT_EQ(outcome([](auto& l) { l.maxGeometryBytes = 215; }), "Detailed model geometry limit must be one triangle..3 GiB.");
    EXPECT_EQ(outcome([](auto& l) { l.maxTextures = 129; }), "Invalid detailed model texture limits.");
    EXPECT_EQ(outcome([](auto& l) { l.maxTextureSize = 0; }), "Invalid detailed model texture limits.");
    EXPECT_EQ(outcome([](auto& l) { l.atlasSize = 1026; }), "Invalid detailed model atlas size.");
    EXPECT_EQ(outcome([](auto& l) { l.atlasSize = 16385; }), "Invalid detailed model atlas size.");
    EXPECT_EQ(outcome([](auto&) {}), "Cannot open model or buffer file.");
}

