// Parse and validation of a generated 20 MB GLB through our cgltf layer,
// against tinygltf's LoadBinaryFromMemory of the same bytes.
#include "viewer3d/models/GltfDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <cstring>
#include <random>

namespace {

// 256 meshes of about 80 KB of positions and indices each, one node per mesh.
const QByteArray& glb()
{
    static const QByteArray bytes = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
        QByteArray bin;
        QJsonArray views, accessors, meshes, nodes, sceneNodes;
        const int vertices = 4000;
        for (int m = 0; m < 256; ++m) {
            const int positionOffset = static_cast<int>(bin.size());
            for (int v = 0; v < vertices * 3; ++v) {
                const float f = coordinate(random);
                bin.append(reinterpret_cast<const char*>(&f), 4);
            }
            const int indexOffset = static_cast<int>(bin.size());
            for (int i = 0; i < vertices * 3; ++i) {
                const std::uint16_t index = static_cast<std::uint16_t>(random() % vertices);
                bin.append(reinterpret_cast<const char*>(&index), 2);
            }
            while (bin.size() % 4)
                bin.append('\0');
            views.append(QJsonObject{{QStringLiteral("buffer"), 0}, {QStringLiteral("byteOffset"), positionOffset},
                                     {QStringLiteral("byteLength"), vertices * 12}});
            views.append(QJsonObject{{QStringLiteral("buffer"), 0}, {QStringLiteral("byteOffset"), indexOffset},
                                     {QStringLiteral("byteLength"), vertices * 6}});
            accessors.append(QJsonObject{{QStringLiteral("bufferView"), 2 * m}, {QStringLiteral("componentType"), 5126},
                                         {QStringLiteral("count"), vertices}, {QStringLiteral("type"), QStringLiteral("VEC3")}});
            accessors.append(QJsonObject{{QStringLiteral("bufferView"), 2 * m + 1}, {QStringLiteral("componentType"), 5123},
                                         {QStringLiteral("count"), vertices * 3}, {QStringLiteral("type"), QStringLiteral("SCALAR")}});
            meshes.append(QJsonObject{{QStringLiteral("primitives"),
                                       QJsonArray{QJsonObject{{QStringLiteral("attributes"), QJsonObject{{QStringLiteral("POSITION"), 2 * m}}},
                                                              {QStringLiteral("indices"), 2 * m + 1}}}}});
            nodes.append(QJsonObject{{QStringLiteral("mesh"), m}, {QStringLiteral("translation"), QJsonArray{m, 0, 0}}});
            sceneNodes.append(m);
        }
        QJsonObject root{{QStringLiteral("asset"), QJsonObject{{QStringLiteral("version"), QStringLiteral("2.0")}}},
                         {QStringLiteral("buffers"), QJsonArray{QJsonObject{{QStringLiteral("byteLength"), bin.size()}}}},
                         {QStringLiteral("bufferViews"), views}, {QStringLiteral("accessors"), accessors},
                         {QStringLiteral("meshes"), meshes}, {QStringLiteral("nodes"), nodes},
                         {QStringLiteral("scenes"), QJsonArray{QJsonObject{{QStringLiteral("nodes"), sceneNodes}}}}};
        QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
        while (json.size() % 4)
            json.append(' ');
        QByteArray out("glTF");
        auto u32 = [&out](std::uint32_t v) {
            char b[4];
            qToLittleEndian(v, b);
            out.append(b, 4);
        };
        u32(2);
        u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
        u32(static_cast<std::uint32_t>(json.size()));
        u32(0x4E4F534Au);
        out.append(json);
        u32(static_cast<std::uint32_t>(bin.size()));
        u32(0x004E4942u);
        out.append(bin);
        return out;
    }();
    return bytes;
}

void cgltfLayerParseValidate(benchmark::State& state)
{
    const QByteArray& bytes = glb();
    for (auto _ : state) {
        auto document = Vantrel3D::GltfDocument::parse(bytes);
        document->setBufferData(0, document->binaryChunk().toByteArray());
        document->validate();
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

void tinygltfLoadBinaryFromMemory(benchmark::State& state)
{
    const QByteArray& bytes = glb();
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        const bool ok = loader.LoadBinaryFromMemory(&model, &err, &warn,
                                                    reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                    static_cast<unsigned>(bytes.size()));
        if (!ok)
            state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(model.accessors.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

} // namespace

BENCHMARK(cgltfLayerParseValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(tinygltfLoadBinaryFromMemory)->Unit(benchmark::kMillisecond);
