// Decoding a 1-million-triangle indexed mesh into flat-shaded vertices,
// against assimp importing the same GLB with triangulation only.
#include "viewer3d/models/GltfDocument.h"
#include "viewer3d/models/GltfPrimitiveDecoding.h"
#include "viewer3d/models/ModelReadState.h"

#include <cgltf.h>

#include "support/GltfTestWriter.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <QDir>
#include <QJsonArray>

namespace {

// A 708 × 708 vertex grid: 2 × 707² ≈ 1 million triangles.
const QByteArray& gridGlb()
{
    static const QByteArray bytes = [] {
        const int side = 708;
        std::vector<float> positions;
        positions.reserve(side * side * 3);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                positions.insert(positions.end(), {float(x), float((x * 7 + y * 3) % 11) * 0.1f, float(y)});
        std::vector<std::uint32_t> indices;
        indices.reserve(6ull * (side - 1) * (side - 1));
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        VantrelTest::GltfTestWriter w;
        const int pos = w.addAccessor(w.addView(VantrelTest::GltfTestWriter::bytesOf(positions)), 5126, side * side,
                                      QStringLiteral("VEC3"));
        const int idx = w.addAccessor(w.addView(VantrelTest::GltfTestWriter::bytesOf(indices)), 5125,
                                      static_cast<int>(indices.size()), QStringLiteral("SCALAR"));
        w.addMesh(QJsonObject{{QStringLiteral("POSITION"), pos}}, idx);
        w.append(QStringLiteral("nodes"), QJsonObject{{QStringLiteral("mesh"), 0}});
        w.append(QStringLiteral("scenes"), QJsonObject{{QStringLiteral("nodes"), QJsonArray{0}}});
        return w.glb();
    }();
    return bytes;
}

void decodeFlatShaded(benchmark::State& state)
{
    auto document = Vantrel3D::GltfDocument::parse(gridGlb());
    document->setBufferData(0, document->binaryChunk().toByteArray());
    document->validate();
    const auto world = document->nodeWorldMatrix(0);
    const double normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vantrel3D::DetailedModelImportLimits limits;
    for (auto _ : state) {
        std::vector<Vantrel3D::SourceStamp> stamps;
        Vantrel3D::ModelReadState read(*document, limits, Vantrel3D::DegenerateTrianglePolicy::Skip, 1ull << 30,
                                       stamps, QDir(), [] {});
        read.model.vertices.reserve(document->data()->accessors[1].count);
        Vantrel3D::decodeGltfPrimitive(read, 0, 0, world.data(), normal);
        benchmark::DoNotOptimize(read.model.vertices.data());
    }
}

void assimpTriangulate(benchmark::State& state)
{
    const QByteArray& glb = gridGlb();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(glb.constData(), glb.size(), aiProcess_Triangulate, "glb");
        if (!scene)
            state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
}

} // namespace

BENCHMARK(decodeFlatShaded)->Unit(benchmark::kMillisecond);
BENCHMARK(assimpTriangulate)->Unit(benchmark::kMillisecond);
