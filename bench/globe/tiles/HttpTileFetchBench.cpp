// 256 zoom-8 tiles (a 16 x 16 block) from a loopback server through the
// globe's HTTP tile source, cold and again from its disk cache, beside GDAL's
// WMS driver (TMS service, <Cache> folder) reading the same block from the
// same server through the <GDAL_WMS> description + RasterIO.
#include "globe/tiles/RuntimeLog.h"
#include "globe/tiles/HttpTileSource.h"

#include "LoopbackHttpServer.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

using Vantrel3D::GlobeRuntime::HttpTileSource;
using Vantrel3D::GlobeRuntime::TileKey;

constexpr int Zoom = 8;
constexpr int Block = 16;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_globe_http_tile_fetch";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    // A host that keeps no log: the lines are built, then dropped, as GDAL's are not written either.
    Vantrel3D::GlobeRuntime::setRuntimeLogSink([](const QString&) {});
}

QByteArray tilePng()
{
    QImage image(256, 256, QImage::Format_RGB888);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            image.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

LoopbackHttpServer& server()
{
    static const QByteArray png = tilePng();
    static LoopbackHttpServer s([](const QByteArray&, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 200, png, "Content-Type: image/png\r\nCache-Control: max-age=86400\r\n");
        return true;
    });
    return s;
}

QString tileTemplate()
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(server().port())
        + QStringLiteral("/xyz/{z}/{x}/{y}.png");
}

// Requests the block and runs the event loop until every tile is in.
bool fetchBlock(const QString& cacheDir)
{
    HttpTileSource source;
    source.start(tileTemplate(), QStringLiteral("tiles"), QStringLiteral("color"), false, cacheDir, false);
    QEventLoop loop;
    QObject::connect(&source, &HttpTileSource::tileReady, &loop, [&] {
        if (source.doneCount() == Block * Block)
            loop.quit();
    });
    for (int x = 0; x < Block; ++x)
        for (int y = 0; y < Block; ++y)
            source.request(TileKey{Zoom, x, y}, {});
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const bool whole = source.doneCount() == Block * Block && source.drainReady().size() == std::size_t(Block * Block);
    source.stop();
    return whole;
}

void BM_GlobeHttpSourceCold(benchmark::State& state)
{
    ensureApplication();
    const int before = server().requests();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        if (!fetchBlock(dir.path())) {
            state.SkipWithError("tiles missing");
            break;
        }
    }
    state.counters["requests"] = double(server().requests() - before) / double(state.iterations());
}

void BM_GlobeHttpSourceDiskCache(benchmark::State& state)
{
    ensureApplication();
    QTemporaryDir dir;
    if (!fetchBlock(dir.path())) {
        state.SkipWithError("warm-up failed");
        return;
    }
    const int before = server().requests();
    for (auto _ : state) {
        if (!fetchBlock(dir.path())) {
            state.SkipWithError("tiles missing");
            break;
        }
    }
    state.counters["requests"] = double(server().requests() - before) / double(state.iterations());
}

QByteArray gdalWmsXml(const QString& cacheDir)
{
    return QStringLiteral(
        "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>%1/xyz/${z}/${x}/${y}.png</ServerUrl></Service>"
        "<DataWindow><UpperLeftX>-20037508.34</UpperLeftX><UpperLeftY>20037508.34</UpperLeftY>"
        "<LowerRightX>20037508.34</LowerRightX><LowerRightY>-20037508.34</LowerRightY>"
        "<TileLevel>%2</TileLevel><TileCountX>1</TileCountX><TileCountY>1</TileCountY>"
        "<YOrigin>top</YOrigin></DataWindow><Projection>EPSG:3857</Projection>"
        "<BlockSizeX>256</BlockSizeX><BlockSizeY>256</BlockSizeY><BandsCount>3</BandsCount>"
        "<MaxConnections>8</MaxConnections><Cache><Path>%3</Path></Cache></GDAL_WMS>")
        .arg(QStringLiteral("http://127.0.0.1:") + QString::number(server().port()))
        .arg(Zoom)
        .arg(cacheDir)
        .toUtf8();
}

bool gdalReadBlock(const QString& cacheDir, std::vector<unsigned char>& pixels)
{
    const QByteArray xml = gdalWmsXml(cacheDir);
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(xml.constData(), GA_ReadOnly));
    if (!ds)
        return false;
    const CPLErr err = ds->RasterIO(GF_Read, 0, 0, Block * 256, Block * 256, pixels.data(), Block * 256,
        Block * 256, GDT_Byte, 3, nullptr, 3, Block * 256 * 3, 1, nullptr);
    GDALClose(ds);
    return err == CE_None;
}

void BM_GdalWmsCold(benchmark::State& state)
{
    ensureApplication();
    GDALAllRegister();
    std::vector<unsigned char> pixels(std::size_t(Block * 256) * (Block * 256) * 3);
    const int before = server().requests();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        if (!gdalReadBlock(dir.path(), pixels)) {
            state.SkipWithError("GDAL WMS read failed");
            break;
        }
    }
    state.counters["requests"] = double(server().requests() - before) / double(state.iterations());
}

void BM_GdalWmsDiskCache(benchmark::State& state)
{
    ensureApplication();
    GDALAllRegister();
    std::vector<unsigned char> pixels(std::size_t(Block * 256) * (Block * 256) * 3);
    QTemporaryDir dir;
    if (!gdalReadBlock(dir.path(), pixels)) {
        state.SkipWithError("warm-up failed");
        return;
    }
    const int before = server().requests();
    for (auto _ : state) {
        if (!gdalReadBlock(dir.path(), pixels)) {
            state.SkipWithError("GDAL WMS read failed");
            break;
        }
    }
    state.counters["requests"] = double(server().requests() - before) / double(state.iterations());
}

BENCHMARK(BM_GlobeHttpSourceCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalWmsCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlobeHttpSourceDiskCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalWmsDiskCache)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
