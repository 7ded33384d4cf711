// Prompt segmentation on a 4096 x 4096 4-band GeoTIFF: a cold segment (band statistics read and
// scaled) against a plain GDAL read of the same four bands as Float32, and a warm segment that
// finds them cached.
#include "ai/vision/AiPromptSegmentationEngine.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Vantrel::AI;

namespace {

constexpr int kPromptBenchSide = 4096;

struct PromptBenchFixture
{
    QTemporaryDir dir;
    QString path;

    PromptBenchFixture()
    {
        GDALAllRegister();
        path = dir.filePath(QStringLiteral("scene.tif"));
        const char* options[] = {"TILED=YES", "INTERLEAVE=BAND", nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), kPromptBenchSide,
                                     kPromptBenchSide, 4, GDT_UInt16, const_cast<char**>(options));
        if (!ds)
            std::abort();
        const double transform[6] = {500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
        GDALSetGeoTransform(ds, const_cast<double*>(transform));
        std::vector<std::uint16_t> row(kPromptBenchSide);
        std::uint32_t state = 2463534242U;
        for (int b = 1; b <= 4; ++b) {
            GDALRasterBandH band = GDALGetRasterBand(ds, b);
            for (int y = 0; y < kPromptBenchSide; ++y) {
                // Smooth reflectance-like gradients with seeded noise; a lake where band 2 beats band 4.
                for (int x = 0; x < kPromptBenchSide; ++x) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    const bool lake = (x - 1500) * (x - 1500) + (y - 2200) * (y - 2200) < 600 * 600;
                    const int base = b == 4 ? (lake ? 300 : 3000) : (b == 2 && lake ? 2800 : 800 + 300 * b);
                    row[static_cast<size_t>(x)] = static_cast<std::uint16_t>(base + (x + y) / 8 + (state & 255U));
                }
                if (GDALRasterIO(band, GF_Write, 0, y, kPromptBenchSide, 1, row.data(), kPromptBenchSide, 1,
                                 GDT_UInt16, 0, 0)
                    != CE_None)
                    std::abort();
            }
        }
        GDALClose(ds);
    }
};

PromptBenchFixture& promptBenchFixture()
{
    static PromptBenchFixture fixture;
    return fixture;
}

AiPromptSegmentationRequest promptBenchRequest()
{
    AiPromptSegmentationRequest request;
    request.rasterPath = promptBenchFixture().path;
    request.textPrompt = QStringLiteral("water");
    return request;
}

void BM_PromptSegmentCold(benchmark::State& state)
{
    const AiPromptSegmentationRequest request = promptBenchRequest();
    for (auto _ : state) {
        AiPromptSegmentationEngine::clearEmbeddingCache();
        benchmark::DoNotOptimize(AiPromptSegmentationEngine::segment(request));
    }
    AiPromptSegmentationEngine::clearEmbeddingCache();
}
BENCHMARK(BM_PromptSegmentCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the four bands read whole as Float32, nothing else.
void BM_PromptGdalReadFloat32(benchmark::State& state)
{
    const QByteArray path = promptBenchFixture().path.toUtf8();
    const size_t pixels = static_cast<size_t>(kPromptBenchSide) * kPromptBenchSide;
    for (auto _ : state) {
        GDALDatasetH ds = GDALOpenEx(path.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        std::vector<std::vector<float>> bands(4);
        for (int b = 0; b < 4; ++b) {
            bands[static_cast<size_t>(b)].resize(pixels);
            if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, kPromptBenchSide, kPromptBenchSide,
                             bands[static_cast<size_t>(b)].data(), kPromptBenchSide, kPromptBenchSide, GDT_Float32, 0,
                             0)
                != CE_None)
                std::abort();
        }
        GDALClose(ds);
        benchmark::DoNotOptimize(bands);
    }
}
BENCHMARK(BM_PromptGdalReadFloat32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PromptSegmentWarm(benchmark::State& state)
{
    const AiPromptSegmentationRequest request = promptBenchRequest();
    AiPromptSegmentationEngine::clearEmbeddingCache();
    AiPromptSegmentationEngine::segment(request);
    for (auto _ : state)
        benchmark::DoNotOptimize(AiPromptSegmentationEngine::segment(request));
    AiPromptSegmentationEngine::clearEmbeddingCache();
}
BENCHMARK(BM_PromptSegmentWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
