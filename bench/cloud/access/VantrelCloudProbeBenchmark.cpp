// VantrelCloud_CogProbeJson cold (cache cleared) and warm beside GDALOpenEx + GDALClose of the
// same /vsicurl/ path with the recommended options; requests per call from nginx's log.
#include "cloud/access/VantrelCloud.h"

#include "support/cloud/CogFixture.h"
#include "support/cloud/NginxServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>

using Vantrel::Cloud::Testing::CogFixture;
using Vantrel::Cloud::Testing::NginxServer;

namespace {

struct Fixture
{
    NginxServer nginx;
    QTemporaryDir dir;
    std::wstring url;
    QByteArray vsicurl;
    Fixture()
    {
        const QString cog = CogFixture::makeCog(dir.path(), QStringLiteral("c.tif"), 2048);
        nginx.writeFile(QStringLiteral("c.tif"), CogFixture::readFile(cog));
        url = QString::fromLatin1(nginx.url("/c.tif")).toStdWString();
        vsicurl = "/vsicurl/" + nginx.url("/c.tif");
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void requestsPerCall(benchmark::State& state, qsizetype before)
{
    state.counters["requests/call"] =
        double(fixture().nginx.accessLog().size() - before) / double(state.iterations());
}

void ProbeCold(benchmark::State& state)
{
    VantrelCloudClient* client = VantrelCloud_CreateClient(L"{\"diskEnabled\":false}");
    wchar_t text[4096];
    const qsizetype before = fixture().nginx.accessLog().size();
    for (auto _ : state) {
        VantrelCloud_ClearCache(client);
        benchmark::DoNotOptimize(VantrelCloud_CogProbeJson(client, fixture().url.c_str(), nullptr, text, 4096));
    }
    requestsPerCall(state, before);
    VantrelCloud_DestroyClient(client);
}

void ProbeWarm(benchmark::State& state)
{
    VantrelCloudClient* client = VantrelCloud_CreateClient(L"{\"diskEnabled\":false}");
    wchar_t text[4096];
    VantrelCloud_CogProbeJson(client, fixture().url.c_str(), nullptr, text, 4096);
    const qsizetype before = fixture().nginx.accessLog().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(VantrelCloud_CogProbeJson(client, fixture().url.c_str(), nullptr, text, 4096));
    requestsPerCall(state, before);
    VantrelCloud_DestroyClient(client);
}

void GdalOpen(benchmark::State& state, bool cold)
{
    GDALAllRegister();
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".tif,.tiff");
    CPLSetConfigOption("VSI_CACHE", "FALSE");
    CPLSetConfigOption("CPL_VSIL_CURL_CACHE_SIZE", "16777216");
    if (!cold) {
        GDALDatasetH warm = GDALOpenEx(fixture().vsicurl.constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
        GDALClose(warm);
    }
    const qsizetype before = fixture().nginx.accessLog().size();
    for (auto _ : state) {
        if (cold)
            VSICurlClearCache();
        GDALDatasetH dataset = GDALOpenEx(fixture().vsicurl.constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(dataset);
        GDALClose(dataset);
    }
    requestsPerCall(state, before);
}

void GdalCold(benchmark::State& state)
{
    GdalOpen(state, true);
}

void GdalWarm(benchmark::State& state)
{
    GdalOpen(state, false);
}

} // namespace

BENCHMARK(ProbeCold)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(GdalCold)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(ProbeWarm)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(GdalWarm)->Iterations(100)->Unit(benchmark::kMicrosecond);

