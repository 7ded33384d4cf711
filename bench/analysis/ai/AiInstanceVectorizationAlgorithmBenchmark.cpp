// runToMemory on a 4096 x 4096 raster through cheap heads (the contract model's slices and a
// sigmoid), beside the landed polygonizer's runToMemory and bare GDALPolygonize into an OGR
// Memory layer on the same label raster. The grid argument is the number of square instances
// along each side: 16 (256 instances) and 55 (3,025, the selection mask's many-values case).
#include "ai/vision/AiInstanceSegmentationExecutor.h"
#include "analysis/ai/AiInstanceVectorizationAlgorithm.h"
#include "analysis/raster/RasterPolygonizeAlgorithm.h"
#include "support/ai/vision/AiInstanceTestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>

#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>

namespace {

using Vantrel::Analysis::AiInstanceVectorizationAlgorithm;
using Vantrel::Analysis::AiInstanceVectorizationRequest;
using Vantrel::Analysis::RasterPolygonizeAlgorithm;
using Vantrel::Analysis::RasterPolygonizeRequest;

constexpr int InstanceRasterSize = 4096;

struct InstanceCase {
    AiInstanceVectorizationRequest request; // labels kept in labelRasterPath by the first run
    std::int32_t instances = 0;
};

QTemporaryDir& instanceFolder()
{
    // The contract model is found beside the program, through the application's folder.
    static int argc = 1;
    static char name[] = "bench_analysis_ai";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static QTemporaryDir folder;
    return folder;
}

const InstanceCase& instanceCase(int grid)
{
    static std::map<int, InstanceCase> cases;
    auto found = cases.find(grid);
    if (found != cases.end())
        return found->second;
    QTemporaryDir& folder = instanceFolder();
    const QString tag = QString::number(grid);
    Vantrel::AI::Testing::SegmentationScene scene;
    scene.w = InstanceRasterSize;
    scene.h = InstanceRasterSize;
    const int block = InstanceRasterSize / grid;
    const int side = block * 3 / 4;
    scene.foregroundLogit = [grid, block, side](int x, int y) {
        const bool inside = x / block < grid && y / block < grid && x % block < side && y % block < side;
        return inside ? 8.0f : -8.0f;
    };
    InstanceCase c;
    c.request.segmentation.rasterPath = folder.filePath(QStringLiteral("scene-%1.tif").arg(tag));
    if (!Vantrel::AI::Testing::writeSegmentationRaster(c.request.segmentation.rasterPath, scene))
        throw std::runtime_error("benchmark fixture: scene raster");
    c.request.segmentation.modelPackagePath = Vantrel::AI::Testing::writeSegmentationPackage(
        folder.filePath(QStringLiteral("package-%1").arg(tag)), Vantrel::AI::Testing::foregroundOnlySegmentation());
    c.request.labelRasterPath = folder.filePath(QStringLiteral("labels-%1.tif").arg(tag));
    c.instances = AiInstanceVectorizationAlgorithm::runToMemory(c.request, {}, {}).segmentation.instanceCount;
    return cases.emplace(grid, std::move(c)).first->second;
}

void BM_InstanceRunToMemory(benchmark::State& state)
{
    const InstanceCase& c = instanceCase(static_cast<int>(state.range(0)));
    AiInstanceVectorizationRequest request = c.request;
    request.labelRasterPath.clear(); // the timed runs write theirs to a temporary folder
    std::int64_t polygons = 0;
    for (auto _ : state)
        polygons = AiInstanceVectorizationAlgorithm::runToMemory(request, {}, {}).polygonCount;
    state.counters["instances"] = c.instances;
    state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_InstanceRunToMemory)->ArgName("grid")->Arg(16)->Arg(55)->Unit(benchmark::kMillisecond)->Iterations(2);

// The AI library's share of runToMemory: what is left over this row is the label GeoTIFF and
// the polygonisation, the part to hold against the polygonizer's row.
void BM_SegmentationOnly(benchmark::State& state)
{
    const InstanceCase& c = instanceCase(static_cast<int>(state.range(0)));
    std::int32_t instances = 0;
    for (auto _ : state)
        instances = Vantrel::AI::AiInstanceSegmentationExecutor::run(c.request.segmentation, {}).instanceCount;
    state.counters["instances"] = instances;
}
BENCHMARK(BM_SegmentationOnly)->ArgName("grid")->Arg(16)->Arg(55)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PolygonizerRunToMemory(benchmark::State& state)
{
    const InstanceCase& c = instanceCase(static_cast<int>(state.range(0)));
    RasterPolygonizeRequest request;
    request.rasterPath = c.request.labelRasterPath;
    request.layerName = QStringLiteral("instances");
    request.fieldName = QStringLiteral("instance_id");
    request.connectivity = 4;
    for (std::int32_t value = 1; value <= c.instances; ++value)
        request.selectedValues.append(value);
    std::int64_t polygons = 0;
    for (auto _ : state)
        polygons = RasterPolygonizeAlgorithm::runToMemory(request, {}, {}).polygonCount;
    state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_PolygonizerRunToMemory)->ArgName("grid")->Arg(16)->Arg(55)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GdalPolygonizeMemory(benchmark::State& state)
{
    const InstanceCase& c = instanceCase(static_cast<int>(state.range(0)));
    const QByteArray path = c.request.labelRasterPath.toUtf8();
    GIntBig polygons = 0;
    for (auto _ : state) {
        GDALDatasetH raster = GDALOpenEx(path.constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
        GDALDatasetH memory = GDALCreate(GDALGetDriverByName("Memory"), "", 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(memory, "instances", nullptr, wkbPolygon, nullptr);
        OGRFieldDefnH field = OGR_Fld_Create("instance_id", OFTInteger64);
        OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        GDALRasterBandH band = GDALGetRasterBand(raster, 1);
        // The band as its own mask: background 0 gives no polygon.
        if (GDALPolygonize(band, band, layer, 0, nullptr, nullptr, nullptr) != CE_None)
            state.SkipWithError("polygonize");
        polygons = OGR_L_GetFeatureCount(layer, TRUE);
        GDALClose(memory);
        GDALClose(raster);
    }
    state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_GdalPolygonizeMemory)->ArgName("grid")->Arg(16)->Arg(55)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
