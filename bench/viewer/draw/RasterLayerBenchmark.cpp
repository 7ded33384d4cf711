// A 20000 x 20000 3-band GeoTIFF (10 m pixels, tiled, uncompressed) drawn
// at 1920 x 1080, full extent and 1:1 (one file pixel per screen pixel),
// with external overviews and once without: GisViewer::renderToImage against
// Mapnik's AGG renderer with its gdal input plugin (in this binary) and QGIS
// 3.22 (QgsRasterLayer through QgsMapRendererParallelJob, a child process).
// GDALTranslate (gdal_translate's own code) into a MEM raster of the pixels
// the frame shows gives the read floor: the whole raster to 1080 x 1080 for
// the full extent (the square raster fills the frame's height), a 1920 x 1080
// source window at 1:1. Cold: file opened and the first frame drawn; warm: a
// later frame. The file stays cached between runs, so the disk is warm.
#include "FileFrameBenchmarks.h"

#include <QList>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <vector>

namespace {

using namespace Vantrel::Bench;

constexpr int RasterSize = 20000;
constexpr double Pixel = 10.0;
constexpr BenchExtent Full{0.0, 0.0, RasterSize * Pixel, RasterSize * Pixel};
constexpr BenchExtent OneToOne{100000.0 - 960 * Pixel, 100000.0 - 540 * Pixel, 100000.0 + 960 * Pixel,
                               100000.0 + 540 * Pixel};

QString rasterPath(bool overviews)
{
    return rasterGeoTiff(QStringLiteral("raster_20000"), RasterSize, Pixel, overviews);
}

void gdalTranslateFloor(benchmark::State& state, bool overviews, bool full)
{
    GDALAllRegister();
    const QByteArray path = rasterPath(overviews).toUtf8();
    QList<QByteArray> words{"-of", "MEM"};
    if (full)
        words << "-outsize" << "1080" << "1080";
    else
        words << "-srcwin" << QByteArray::number(int(OneToOne.xMin / Pixel))
              << QByteArray::number(int((Full.yMax - OneToOne.yMax) / Pixel)) << "1920" << "1080";
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.data(), nullptr);
    for (auto _ : state) {
        GDALDatasetH source = GDALOpen(path.constData(), GA_ReadOnly);
        GDALDatasetH out = source ? GDALTranslate("", source, options, nullptr) : nullptr;
        if (!out) {
            state.SkipWithError("gdal_translate failed");
            if (source)
                GDALClose(source);
            break;
        }
        GDALClose(out);
        GDALClose(source);
    }
    GDALTranslateOptionsFree(options);
}

const bool registered = [] {
    for (const bool overviews : {true, false}) {
        for (const bool full : {true, false}) {
            const std::string name = std::string(overviews ? "raster_20000_ovr/" : "raster_20000_no_ovr/")
                + (full ? "full" : "1to1");
            registerFileFrameBenchmarks({name, [overviews] { return rasterPath(overviews); }, full ? Full : OneToOne,
                                         MapnikMap::Kind::Raster, QStringLiteral("raster"), overviews});
            benchmark::RegisterBenchmark((name + "/GdalTranslateFloor").c_str(), gdalTranslateFloor, overviews, full)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    return true;
}();

} // namespace
