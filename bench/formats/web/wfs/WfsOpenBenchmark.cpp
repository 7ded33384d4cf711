// Opening a 50,000-polygon GetFeature response from the loopback server:
// GisLayerWFS::open against OGR's GeoJSON driver on the same URL
// (GDALOpenEx + full feature loop). Peak RSS is reported per run as the rise
// of the process high-water mark, so run each benchmark alone to read it.
#include "BenchLoopbackServer.h"

#include "formats/web/wfs/GisLayerWFS.h"
#include "support/ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

using Vantrel::Formats::Raster::Wfs::GisLayerWFS;
using Vantrel::Formats::Web::Testing::LoopbackHttpServer;

namespace {

double peakRssMiB()
{
    return std::max(0.0, Vantrel::Testing::processStatusMegabytes("VmHWM"));
}

void BM_GisLayerWfsOpen(benchmark::State& state)
{
    LoopbackHttpServer& s = benchLoopbackServer();
    LoopbackHttpServer::polygonCollection(50000);
    const double before = peakRssMiB();
    for (auto _ : state) {
        GisLayerWFS layer(QString(), s.baseUrl() + QStringLiteral("/wfs"), QStringLiteral("polygons50k"), QString(),
                          QStringLiteral("EPSG:4326"), QString(), 0);
        layer.open();
        if (layer.count() != 50000)
            state.SkipWithError("wrong feature count");
    }
    state.counters["peakRssRiseMiB"] = peakRssMiB() - before;
}

void BM_OgrGeoJsonOpen(benchmark::State& state)
{
    LoopbackHttpServer& s = benchLoopbackServer();
    LoopbackHttpServer::polygonCollection(50000);
    GDALAllRegister();
    const QByteArray url = (s.baseUrl() + QStringLiteral("/wfs?SERVICE=WFS&REQUEST=GetFeature&VERSION=1.1.0&TYPENAME=polygons50k"
                                                         "&OUTPUTFORMAT=application%2Fjson&SRSNAME=EPSG%3A4326"))
                               .toUtf8();
    const char* drivers[] = {"GeoJSON", nullptr};
    const double before = peakRssMiB();
    for (auto _ : state) {
        GDALDataset* ds = static_cast<GDALDataset*>(
            GDALOpenEx(url.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
        if (!ds) {
            state.SkipWithError("OGR could not open the URL");
            break;
        }
        OGRLayer* layer = ds->GetLayer(0);
        layer->ResetReading();
        int n = 0;
        while (OGRFeature* feature = layer->GetNextFeature()) {
            benchmark::DoNotOptimize(feature->GetGeometryRef());
            OGRFeature::DestroyFeature(feature);
            ++n;
        }
        GDALClose(ds);
        if (n != 50000)
            state.SkipWithError("wrong feature count");
    }
    state.counters["peakRssRiseMiB"] = peakRssMiB() - before;
}

BENCHMARK(BM_GisLayerWfsOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OgrGeoJsonOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
