// PNG bytes of a Terrarium tile to 65,536 heights: QImage's decoder and the
// globe's Terrarium helper, beside GDAL's PNG driver reading the same bytes
// from /vsimem/ followed by the same height loop.
#include "globe/tiles/Terrarium.h"

#include "ElevationBenchTerrain.h"
#include "support/LercTestWriter.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cpl_vsi.h>
#include <gdal_frmts.h>
#include <gdal.h>

#include <vector>

namespace {

namespace GR = Vantrel3D::GlobeRuntime;

const QByteArray& terrariumBenchPng()
{
    static const QByteArray png = [] {
        const ElevationBench::Terrain terrain(226);
        return LercTestWriter::terrariumPng([&terrain](int c, int r) { return terrain(c, r, 256); });
    }();
    return png;
}

// The shared height loop: RGB triplets with a stride to heights.
void terrariumBenchHeights(const unsigned char* r, const unsigned char* g, const unsigned char* b, int stride,
    std::vector<float>& heights)
{
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = float(GR::terrariumHeight(r[i * stride], g[i * stride], b[i * stride]));
}

void terrariumBenchReport(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * terrariumBenchPng().size());
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * 65536, benchmark::Counter::kIsRate);
}

void BM_TerrariumQImage(benchmark::State& state)
{
    const QByteArray& png = terrariumBenchPng();
    std::vector<float> heights(65536);
    for (auto _ : state) {
        QImage image;
        if (!image.loadFromData(png) || image.size() != QSize(256, 256)) {
            state.SkipWithError("QImage decode failed");
            break;
        }
        image = image.convertToFormat(QImage::Format_RGBA8888);
        const uchar* bits = image.constBits();
        terrariumBenchHeights(bits, bits + 1, bits + 2, 4, heights);
        benchmark::DoNotOptimize(heights.data());
    }
    terrariumBenchReport(state);
}
BENCHMARK(BM_TerrariumQImage)->Unit(benchmark::kMicrosecond);

void BM_TerrariumGdalPng(benchmark::State& state)
{
    GDALRegister_PNG();
    const QByteArray& png = terrariumBenchPng();
    const char* path = "/vsimem/globe_terrarium_bench.png";
    VSILFILE* file = VSIFileFromMemBuffer(path,
        reinterpret_cast<GByte*>(const_cast<char*>(png.constData())), vsi_l_offset(png.size()), FALSE);
    VSIFCloseL(file);
    std::vector<unsigned char> rgb(65536 * 3);
    std::vector<float> heights(65536);
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (!dataset || GDALGetRasterXSize(dataset) != 256 || GDALGetRasterYSize(dataset) != 256) {
            if (dataset)
                GDALClose(dataset);
            state.SkipWithError("GDAL open failed");
            break;
        }
        int bands[3] = {1, 2, 3};
        // Pixel-interleaved like QImage's RGBA, so the height loop is the same.
        const CPLErr read = GDALDatasetRasterIO(dataset, GF_Read, 0, 0, 256, 256, rgb.data(), 256, 256, GDT_Byte,
            3, bands, 3, 256 * 3, 1);
        GDALClose(dataset);
        if (read != CE_None) {
            state.SkipWithError("GDAL read failed");
            break;
        }
        terrariumBenchHeights(rgb.data(), rgb.data() + 1, rgb.data() + 2, 3, heights);
        benchmark::DoNotOptimize(heights.data());
    }
    VSIUnlink(path);
    terrariumBenchReport(state);
}
BENCHMARK(BM_TerrariumGdalPng)->Unit(benchmark::kMicrosecond);

} // namespace
