// runToMemory on a 4096 × 4096 class raster (8 classes in 64-pixel blocks) beside bare
// GDALPolygonize into an OGR in-memory layer; the selection mask rule with 5,000 listed
// values reported on its own.
#include "analysis/raster/RasterPolygonizeAlgorithm.h"
#include "analysis/raster/SelectionMask.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace Vantrel::Analysis;

namespace {

constexpr int Size = 4096;

const QString& classRaster()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        GDALAllRegister();
        const QString file = dir.filePath(QStringLiteral("classes.tif"));
        GDALDataset* dataset = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            file.toUtf8().constData(), Size, Size, 1, GDT_Byte, nullptr);
        double transform[6] = {500000, 1, 0, 4000000, 0, -1};
        dataset->SetGeoTransform(transform);
        std::mt19937 random(3);
        std::uniform_int_distribution<int> cls(1, 8);
        std::vector<int> blocks((Size / 64) * (Size / 64));
        for (int& b : blocks)
            b = cls(random);
        std::vector<GByte> row(Size);
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x)
                row[x] = static_cast<GByte>(blocks[(y / 64) * (Size / 64) + x / 64]);
            if (dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, y, Size, 1, row.data(), Size, 1, GDT_Byte, 0, 0,
                                                    nullptr) != CE_None)
                throw std::runtime_error("benchmark fixture: raster row");
        }
        GDALClose(dataset);
        return file;
    }();
    return path;
}

void BM_RunToMemory(benchmark::State& state)
{
    RasterPolygonizeRequest request;
    request.rasterPath = classRaster();
    std::int64_t polygons = 0;
    for (auto _ : state)
        polygons = RasterPolygonizeAlgorithm::runToMemory(request, {}, {}).polygonCount;
    state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_RunToMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BareGdalPolygonize(benchmark::State& state)
{
    const QByteArray path = classRaster().toUtf8();
    GIntBig polygons = 0;
    for (auto _ : state) {
        GDALDataset* raster =
            GDALDataset::FromHandle(GDALOpenEx(path.constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr));
        GDALDataset* memory = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown,
                                                                                        nullptr);
        OGRLayer* layer = memory->CreateLayer("polygonized", nullptr, wkbPolygon, nullptr);
        OGRFieldDefn field("value", OFTInteger64);
        if (layer->CreateField(&field) != OGRERR_NONE)
            state.SkipWithError("field");
        char** options = CSLSetNameValue(nullptr, "8CONNECTED", "8");
        GDALRasterBand* band = raster->GetRasterBand(1);
        if (GDALPolygonize(GDALRasterBand::ToHandle(band), nullptr, OGRLayer::ToHandle(layer), 0, options, nullptr,
                           nullptr) != CE_None)
            state.SkipWithError("polygonize");
        CSLDestroy(options);
        polygons = layer->GetFeatureCount();
        GDALClose(memory);
        GDALClose(raster);
    }
    state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_BareGdalPolygonize)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SelectionWithManyValues(benchmark::State& state)
{
    QList<std::int64_t> values;
    for (int i = 1; i <= 5000; ++i)
        values.append(i);
    const Raster::SelectionMask mask(std::nullopt, values);
    std::mt19937 random(8);
    std::uniform_int_distribution<int> pixel(0, 6000);
    std::vector<double> pixels(1 << 20);
    for (double& p : pixels)
        p = pixel(random);
    for (auto _ : state) {
        std::size_t selected = 0;
        for (const double p : pixels)
            selected += mask.selects(p);
        benchmark::DoNotOptimize(selected);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_SelectionWithManyValues)->Unit(benchmark::kMillisecond);

} // namespace
