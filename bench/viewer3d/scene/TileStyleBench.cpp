// Tile feature style: tileStyledDrawOrder with a filter and colouring over a
// 1,000,000-triangle tile model (100 contents of 10,000 triangles, features of
// 1 to 40 triangles, 8 materials) beside a plain pass over the same batch ids
// that only counts whole-feature triangles, the floor of any styled pass.
#include "viewer3d/models/GltfModelRecord.h"
#include "viewer3d/models/GltfPropertyTable.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileFeatureStyle.h"

#include <QJsonObject>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using Vantrel3D::PlacedModel;

namespace {

constexpr std::uint32_t kStyleTriangles = 1000000;
constexpr std::uint32_t kStyleContentTriangles = 10000;
constexpr std::uint32_t kStyleMaterials = 8;

const PlacedModel& styleBenchModel()
{
    static const PlacedModel model = [] {
        PlacedModel m;
        std::mt19937 random(157);
        const char* uses[] = {"Residential", "Commercial", "Industrial", "Residential tower", "Public"};
        std::uniform_int_distribution<int> featureLength(1, 40);
        for (std::uint32_t content = 0; content < kStyleTriangles / kStyleContentTriangles; ++content) {
            Vantrel3D::GltfModelRecord record;
            record.firstVertex = std::uint64_t(content) * kStyleContentTriangles * 3;
            record.nullFeatureId = 0xFFFFFFFFu;
            auto table = std::make_shared<Vantrel3D::GltfPropertyTable>();
            std::uint32_t id = 0;
            std::uint32_t left = kStyleContentTriangles;
            while (left > 0) {
                const std::uint32_t length = std::min<std::uint32_t>(left, std::uint32_t(featureLength(random)));
                table->rows.push_back(QJsonObject{{QStringLiteral("use"), QString::fromLatin1(uses[random() % 5])},
                                                  {QStringLiteral("kind"), QStringLiteral("k%1").arg(random() % 50)},
                                                  {QStringLiteral("height"), double(random() % 100)}});
                record.featureIds.insert(record.featureIds.end(), std::size_t(length) * 3, id);
                ++id;
                left -= length;
            }
            record.featureCount = id;
            record.propertyTable = table;
            m.featureRecords.push_back(std::move(record));
        }
        m.materials = std::make_shared<Vantrel3D::ModelMaterials>();
        const std::uint32_t perMaterial = kStyleTriangles / kStyleMaterials * 3;
        for (std::uint32_t material = 0; material < kStyleMaterials; ++material)
            m.materials->ranges.push_back({material * perMaterial, perMaterial, material});
        return m;
    }();
    return model;
}

void BM_TileStyledDrawOrder(benchmark::State& state)
{
    const PlacedModel& model = styleBenchModel();
    const Vantrel3D::TileFeatureStyle style{QStringLiteral("use"), QStringLiteral("res"), QStringLiteral("kind")};
    for (auto _ : state) {
        const auto order = Vantrel3D::tileStyledDrawOrder(model, model.materials->ranges, style);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kStyleTriangles);
}
BENCHMARK(BM_TileStyledDrawOrder)->Unit(benchmark::kMillisecond);

// The floor: every triangle's three batch ids read once, nothing looked up.
void BM_TileBatchIdPass(benchmark::State& state)
{
    const PlacedModel& model = styleBenchModel();
    for (auto _ : state) {
        std::uint64_t whole = 0;
        for (const auto& record : model.featureRecords) {
            const auto& ids = record.featureIds;
            for (std::size_t i = 0; i + 3 <= ids.size(); i += 3)
                whole += (ids[i] == ids[i + 1] && ids[i] == ids[i + 2]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(whole);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kStyleTriangles);
}
BENCHMARK(BM_TileBatchIdPass)->Unit(benchmark::kMillisecond);

} // namespace
