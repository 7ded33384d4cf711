// GetMap template building and expansion for 100,000 tiles against building
// the same request URLs with GDAL's CPLURLAddKVP.
#include "formats/web/wms/GisLayerWMS.h"

#include <benchmark/benchmark.h>
#include <cpl_string.h>

#include <cstdio>
#include <string>

using Vantrel::Formats::Raster::Wms::GisLayerWMS;

namespace {

constexpr int Tiles = 100000;

void BM_WmsTemplateExpansion(benchmark::State& state)
{
    GisLayerWMS layer(QStringLiteral("w"), QStringLiteral("https://h/ows"), QStringLiteral("roads"), QString(), QString(),
                      QString(), QString(), true, 0, 19, 256, QString());
    for (auto _ : state) {
        for (int i = 0; i < Tiles; ++i)
            benchmark::DoNotOptimize(layer.provider().tileUrl(17, i % 131072, i / 7).size());
    }
    state.SetItemsProcessed(state.iterations() * Tiles);
}

void BM_GdalCplUrlAddKvp(benchmark::State& state)
{
    constexpr double H = 20037508.342789244;
    constexpr double W = 40075016.68557849;
    const double n = double(1 << 17);
    for (auto _ : state) {
        for (int i = 0; i < Tiles; ++i) {
            const int x = i % 131072;
            const int y = i / 7;
            char box[160];
            std::snprintf(box, sizeof box, "%.8f,%.8f,%.8f,%.8f", (x * W) / n - H, H - ((y + 1) * W) / n,
                          ((x + 1) * W) / n - H, H - (y * W) / n);
            CPLString url("https://h/ows");
            url = CPLURLAddKVP(url, "SERVICE", "WMS");
            url = CPLURLAddKVP(url, "REQUEST", "GetMap");
            url = CPLURLAddKVP(url, "VERSION", "1.3.0");
            url = CPLURLAddKVP(url, "LAYERS", "roads");
            url = CPLURLAddKVP(url, "STYLES", "");
            url = CPLURLAddKVP(url, "FORMAT", "image%2Fpng");
            url = CPLURLAddKVP(url, "TRANSPARENT", "TRUE");
            url = CPLURLAddKVP(url, "CRS", "EPSG%3A3857");
            url = CPLURLAddKVP(url, "BBOX", box);
            url = CPLURLAddKVP(url, "WIDTH", "256");
            url = CPLURLAddKVP(url, "HEIGHT", "256");
            benchmark::DoNotOptimize(url.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * Tiles);
}

BENCHMARK(BM_WmsTemplateExpansion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalCplUrlAddKvp)->Unit(benchmark::kMillisecond);

} // namespace
