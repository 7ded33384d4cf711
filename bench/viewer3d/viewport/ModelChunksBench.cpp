// Chunk keying of a 2,000,000-vertex city model (surface runs keyed by
// SHA-256 of identity and vertex bytes) beside one QCryptographicHash call
// over the same vertex bytes.
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/ModelFrameResources.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>

#include <memory>
#include <random>

namespace {

constexpr std::uint64_t modelChunksBenchVertices = 2000000;
constexpr int modelChunksBenchObjects = 200;

// Seeded city: 200 buildings of surfaces of 6..600 vertices (whole
// triangles), with random vertex contents.
std::shared_ptr<const Vantrel3D::PlacedModel> modelChunksBenchCity()
{
    static std::shared_ptr<const Vantrel3D::PlacedModel> model = [] {
        std::mt19937 random(20260);
        std::uniform_int_distribution<int> triangles(2, 200);
        std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
        auto placed = std::make_shared<Vantrel3D::PlacedModel>();
        placed->vertices.resize(modelChunksBenchVertices);
        for (Vantrel3D::TerrainVertex& vertex : placed->vertices) {
            for (float& value : vertex.position)
                value = coordinate(random);
        }
        auto data = std::make_shared<Vantrel3D::CityJsonModelData>();
        const std::uint64_t perObject = modelChunksBenchVertices / modelChunksBenchObjects;
        std::uint64_t at = 0;
        while (at < modelChunksBenchVertices) {
            Vantrel3D::CityJsonModelFace face;
            const std::uint64_t object = at / perObject;
            const std::uint64_t objectEnd = std::min(modelChunksBenchVertices, (object + 1) * perObject);
            face.objectId = QStringLiteral("building-%1").arg(object);
            face.lod = QStringLiteral("2");
            face.firstVertex = at;
            face.vertexCount = std::min<std::uint64_t>(std::uint64_t(triangles(random)) * 3, objectEnd - at);
            at += face.vertexCount;
            data->faces.push_back(std::move(face));
        }
        placed->cityJson = data;
        return placed;
    }();
    return model;
}

void BM_ModelChunkKeys(benchmark::State& state)
{
    const auto model = modelChunksBenchCity();
    for (auto _ : state) {
        const std::vector<Vantrel3D::ModelChunk> chunks = Vantrel3D::modelChunks(*model);
        benchmark::DoNotOptimize(chunks.data());
        if (chunks.size() != modelChunksBenchObjects)
            state.SkipWithError("unexpected chunk count");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(modelChunksBenchVertices * 72));
}
BENCHMARK(BM_ModelChunkKeys)->Unit(benchmark::kMillisecond);

void BM_QCryptographicHashSameBytes(benchmark::State& state)
{
    const auto model = modelChunksBenchCity();
    const QByteArrayView bytes(reinterpret_cast<const char*>(model->vertices.data()),
                               qsizetype(model->vertices.size() * sizeof(Vantrel3D::TerrainVertex)));
    for (auto _ : state) {
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        benchmark::DoNotOptimize(digest.constData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(modelChunksBenchVertices * 72));
}
BENCHMARK(BM_QCryptographicHashSameBytes)->Unit(benchmark::kMillisecond);

} // namespace
