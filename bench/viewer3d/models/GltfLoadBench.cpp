// readGltfModel of a generated GLB (300k triangles, 4 textures: 500k would pass
// the 64 MiB vertex budget of the reader),
// against tinygltf (LoadBinaryFromFile plus an accessor walk) and assimp
// (ReadFile) on the same file.
#include "viewer3d/models/GltfModelReader.h"

#include "support/GltfTestWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <random>

namespace {

const QString& modelPath()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        VantrelTest::GltfTestWriter w;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
        for (int m = 0; m < 4; ++m) {
            // Four 1000² images fill the 2048 atlas two by two (1024² slots would not).
            QImage image(1000, 1000, QImage::Format_RGB888);
            image.fill(QColor(40 * m, 120, 200 - 30 * m));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            const int img = w.append(QStringLiteral("images"),
                                     QJsonObject{{QStringLiteral("bufferView"), w.addView(png)},
                                                 {QStringLiteral("mimeType"), QStringLiteral("image/png")}});
            const int tex = w.append(QStringLiteral("textures"), QJsonObject{{QStringLiteral("source"), img}});
            const int material = w.append(
                QStringLiteral("materials"),
                QJsonObject{{QStringLiteral("pbrMetallicRoughness"),
                             QJsonObject{{QStringLiteral("baseColorTexture"), QJsonObject{{QStringLiteral("index"), tex}}}}}});
            // 75k triangles per mesh, not indexed (positions and UVs per corner).
            std::vector<float> positions, uvs;
            for (int t = 0; t < 75000; ++t) {
                const float x = float(t % 500), z = float(t / 500);
                const float corners[3][2] = {{x, z}, {x + 1, z}, {x, z + 1}};
                for (const auto& c : corners) {
                    positions.insert(positions.end(), {c[0], jitter(random), c[1]});
                    uvs.insert(uvs.end(), {c[0] / 500.0f, c[1] / 250.0f});
                }
            }
            const int pos = w.addAccessor(w.addView(VantrelTest::GltfTestWriter::bytesOf(positions)), 5126,
                                          int(positions.size() / 3), QStringLiteral("VEC3"));
            const int uv = w.addAccessor(w.addView(VantrelTest::GltfTestWriter::bytesOf(uvs)), 5126,
                                         int(uvs.size() / 2), QStringLiteral("VEC2"));
            w.addMesh(QJsonObject{{QStringLiteral("POSITION"), pos}, {QStringLiteral("TEXCOORD_0"), uv}}, -1, material);
            w.append(QStringLiteral("nodes"), QJsonObject{{QStringLiteral("mesh"), m}});
        }
        w.append(QStringLiteral("scenes"), QJsonObject{{QStringLiteral("nodes"), QJsonArray{0, 1, 2, 3}}});
        const QString p = folder.filePath(QStringLiteral("model.glb"));
        QFile file(p);
        file.open(QIODevice::WriteOnly);
        file.write(w.glb());
        return p;
    }();
    return path;
}

void readGltfModelBench(benchmark::State& state)
{
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto model = Vantrel3D::readGltfModel(modelPath(), cancel, {}, 64ull << 20,
                                              Vantrel3D::DegenerateTrianglePolicy::Skip);
        benchmark::DoNotOptimize(model.vertices.data());
    }
}

void tinygltfLoadAndWalk(benchmark::State& state)
{
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromFile(&model, &err, &warn, modelPath().toStdString()))
            state.SkipWithError(err.c_str());
        double sum = 0;
        for (const auto& accessor : model.accessors) {
            const auto& view = model.bufferViews[accessor.bufferView];
            const auto* f = reinterpret_cast<const float*>(model.buffers[view.buffer].data.data() + view.byteOffset);
            const std::size_t n = accessor.count * tinygltf::GetNumComponentsInType(accessor.type);
            for (std::size_t i = 0; i < n; ++i)
                sum += f[i];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void assimpReadFile(benchmark::State& state)
{
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(modelPath().toStdString(), 0);
        if (!scene)
            state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
}

} // namespace

BENCHMARK(readGltfModelBench)->Unit(benchmark::kMillisecond);
BENCHMARK(tinygltfLoadAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(assimpReadFile)->Unit(benchmark::kMillisecond);
