// Cold open and read of a 1024x1024 window of a 4096x4096 COG from nginx, at full resolution
// and at overview 0. Ours: probe + one 16 KiB IFD-region read + readViewport of the window's
// tiles; GDAL: GDALOpenEx of the /vsicurl/ path with the recommended options + GDALRasterIO.
// Requests per run come from nginx's access log.
#include "cloud/access/CogSource.h"

#include "support/cloud/CogFixture.h"
#include "support/cloud/NginxServer.h"

#include "support/cloud/CloudTestHelpers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <vector>

using namespace Vantrel::Cloud;
using Vantrel::Cloud::Testing::memoryCache;
using Vantrel::Cloud::Testing::CogFixture;
using Vantrel::Cloud::Testing::NginxServer;

namespace {

struct Fixture
{
    NginxServer nginx;
    QTemporaryDir dir;
    QString local;
    QUrl url;
    Fixture()
    {
        local = CogFixture::makeCog(dir.path(), QStringLiteral("c.tif"), 4096);
        nginx.writeFile(QStringLiteral("c.tif"), CogFixture::readFile(local));
        url = QUrl(QString::fromLatin1(nginx.url("/c.tif")));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}


void countRequests(benchmark::State& state, qsizetype before)
{
    state.counters["requests/run"] = double(fixture().nginx.accessLog().size() - before) / double(state.iterations());
}

// overview -1: full resolution (tiles 4..7 of a 256-pixel grid); 0: the 2048 overview (tiles 0..3).
void Ours(benchmark::State& state)
{
    const int overview = int(state.range(0));
    const int from = overview < 0 ? 4 : 0;
    const QList<CogFixture::Block> blocks = CogFixture::blocks(fixture().local, overview, from, from, from + 3, from + 3);
    const qsizetype before = fixture().nginx.accessLog().size();
    for (auto _ : state) {
        CogSource source(memoryCache());
        const CogProbeResult probe = source.probe(fixture().url, {});
        benchmark::DoNotOptimize(source.rangeReader().read(fixture().url, 0, 16384));
        CogViewportRequest request;
        request.url = fixture().url;
        request.overviewLevel = overview;
        for (const CogFixture::Block& b : blocks)
            request.ranges.append({b.offset, b.length});
        benchmark::DoNotOptimize(source.readViewport(request));
        benchmark::DoNotOptimize(probe);
    }
    countRequests(state, before);
}

void Gdal(benchmark::State& state)
{
    const int overview = int(state.range(0));
    GDALAllRegister();
    const CogSource paths(memoryCache());
    for (const auto& [key, value] : paths.recommendedGdalOptions(16 << 20).asKeyValueRange())
        CPLSetConfigOption(key.constData(), value.constData());
    const QByteArray path = paths.gdalVirtualPath(fixture().url).toUtf8();
    std::vector<unsigned char> pixels(1024 * 1024 * 3);
    const qsizetype before = fixture().nginx.accessLog().size();
    for (auto _ : state) {
        VSICurlClearCache();
        GDALDatasetH dataset = GDALOpenEx(path.constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
        for (int band = 1; band <= 3; ++band) {
            GDALRasterBandH h = GDALGetRasterBand(dataset, band);
            if (overview >= 0)
                h = GDALGetOverview(h, overview);
            const int offset = overview < 0 ? 1024 : 0;
            benchmark::DoNotOptimize(GDALRasterIO(h, GF_Read, offset, offset, 1024, 1024,
                                                  pixels.data() + (band - 1) * 1024 * 1024, 1024, 1024, GDT_Byte, 0, 0));
        }
        GDALClose(dataset);
    }
    countRequests(state, before);
}

} // namespace

BENCHMARK(Ours)->Arg(-1)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Gdal)->Arg(-1)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);

