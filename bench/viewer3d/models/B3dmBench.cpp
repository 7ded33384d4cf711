// Container reading and legacy conversion of a generated 8 MB legacy b3dm,
// against tinygltf loading the GLB 2.0 that the conversion produces.
#include "viewer3d/models/LegacyGltf1Adapter.h"

#include "support/LegacyB3dmFixture.h"

#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

namespace {

const QByteArray& legacyB3dm()
{
    static const QByteArray bytes = [] {
        VantrelTest::LegacyB3dmFixture f = VantrelTest::LegacyB3dmFixture::make();
        // 8 MB of vertex-like payload in one more view of the body.
        QByteArray payload(8 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>((i * 2654435761u) >> 24);
        QJsonObject views = f.gltf.value(QStringLiteral("bufferViews")).toObject();
        views.insert(QStringLiteral("bvPayload"),
                     QJsonObject{{QStringLiteral("buffer"), QStringLiteral("binary_glTF")},
                                 {QStringLiteral("byteOffset"), static_cast<qint64>(f.body.size())},
                                 {QStringLiteral("byteLength"), static_cast<qint64>(payload.size())}});
        f.gltf.insert(QStringLiteral("bufferViews"), views);
        f.body.append(payload);
        f.gltf.insert(QStringLiteral("buffers"),
                      QJsonObject{{QStringLiteral("binary_glTF"),
                                   QJsonObject{{QStringLiteral("byteLength"), static_cast<qint64>(f.body.size())}}}});
        return f.b3dm();
    }();
    return bytes;
}

void containerAndAdapter(benchmark::State& state)
{
    const QByteArray& file = legacyB3dm();
    for (auto _ : state) {
        const auto result = Vantrel3D::adaptLegacyGltf1(Vantrel3D::readB3dmContainer(file));
        benchmark::DoNotOptimize(result.glb.constData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * file.size());
}

void tinygltfLoadOfTheConvertedGlb(benchmark::State& state)
{
    const QByteArray glb = Vantrel3D::adaptLegacyGltf1(Vantrel3D::readB3dmContainer(legacyB3dm())).glb;
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(glb.constData()),
                                         static_cast<unsigned>(glb.size())))
            state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(model.buffers.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * glb.size());
}

} // namespace

BENCHMARK(containerAndAdapter)->Unit(benchmark::kMillisecond);
BENCHMARK(tinygltfLoadOfTheConvertedGlb)->Unit(benchmark::kMillisecond);
