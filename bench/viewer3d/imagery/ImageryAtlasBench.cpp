// readImageryAtlas of a 4096 x 4096 plan over an 8192 x 8192 window of a
// 16384 x 16384 GeoTIFF, its 16 tiles read with GDALDataset::RasterIO into
// RGBA, against one direct RasterIO of the same window at the same size.
#include "viewer3d/imagery/ImageryDetailPlanning.h"

#include "BenchFixtures.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <QImage>

#include <cstring>

using namespace Vantrel3D;

namespace {

constexpr int kAtlasRasterSize = 16384;
const QRect kAtlasWindow(4096, 4096, 8192, 8192);
const QSize kAtlasOutput(4096, 4096);

GDALDataset* atlasDataset()
{
    static GDALDataset* dataset = [] {
        const QString path = Vantrel::Bench::rasterGeoTiff(QStringLiteral("imagery-atlas-16k"), kAtlasRasterSize, 1.0,
                                                           false);
        GDALAllRegister();
        return path.isEmpty() ? nullptr : GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    }();
    return dataset;
}

// Three bands into an opaque RGBA image at the read's output size.
QImage readRgba(GDALDataset* dataset, const QRect& source, QSize output)
{
    QImage image(output, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    int bands[3] = {1, 2, 3};
    if (dataset->RasterIO(GF_Read, source.x(), source.y(), source.width(), source.height(), image.bits(),
                          output.width(), output.height(), GDT_Byte, 3, bands, 4, image.bytesPerLine(), 1, nullptr)
        != CE_None)
        return {};
    return image;
}

void imageryAtlas(benchmark::State& state)
{
    GDALDataset* dataset = atlasDataset();
    if (!dataset) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    ImageryDetailPlan plan;
    plan.source = kAtlasWindow;
    plan.output = kAtlasOutput;
    const auto reader = [dataset](const ImageryDetailPlan& read) { return readRgba(dataset, read.source, read.output); };
    for (auto _ : state) {
        QImage atlas = readImageryAtlas(plan, reader, {}, 100663296, 1024, 0, -1, {});
        benchmark::DoNotOptimize(atlas.constBits());
    }
}

void directRasterIo(benchmark::State& state)
{
    GDALDataset* dataset = atlasDataset();
    if (!dataset) {
        state.SkipWithError("cannot make the GeoTIFF fixture");
        return;
    }
    for (auto _ : state) {
        QImage image = readRgba(dataset, kAtlasWindow, kAtlasOutput);
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(imageryAtlas)->Unit(benchmark::kMillisecond);
BENCHMARK(directRasterIo)->Unit(benchmark::kMillisecond);
