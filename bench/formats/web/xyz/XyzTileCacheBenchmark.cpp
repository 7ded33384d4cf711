// readCachedTile over 10,000 warm disk tiles (256x256 PNG) against GDAL
// reading the same files with GDALOpen + RasterIO through its PNG driver.
#include "formats/web/xyz/XyzTileProvider.h"

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <vector>

using Vantrel::Formats::Raster::Xyz::XyzTileProvider;

namespace {

constexpr int Side = 100; // 100 x 100 = 10,000 tiles at zoom 7
const QString Template = QStringLiteral("https://bench.example/{z}/{x}/{y}.png");

struct TileFolder {
    QTemporaryDir dir;
    std::vector<QString> paths;
    TileFolder()
    {
        // A few distinct noisy tiles, written under every tile name: realistic
        // PNG sizes without 10,000 encodes.
        QRandomGenerator rng(42);
        std::vector<QByteArray> encoded;
        for (int k = 0; k < 8; ++k) {
            QImage image(256, 256, QImage::Format_RGB32);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    image.setPixel(x, y, qRgb((x + k * 13) & 255, (y * 3) & 255, rng.bounded(32)));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            encoded.push_back(bytes);
        }
        const QString id = QString::fromLatin1(QCryptographicHash::hash(Template.toUtf8(), QCryptographicHash::Sha1).toHex());
        for (int x = 0; x < Side; ++x) {
            QDir().mkpath(dir.filePath(QStringLiteral("%1/256/7/%2").arg(id).arg(x)));
            for (int y = 0; y < Side; ++y) {
                const QString path = dir.filePath(QStringLiteral("%1/256/7/%2/%3.tile").arg(id).arg(x).arg(y));
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write(encoded[size_t((x + y) % 8)]);
                paths.push_back(path);
            }
        }
    }
};

TileFolder& folder()
{
    static TileFolder f;
    return f;
}

void BM_XyzReadCachedTile(benchmark::State& state)
{
    TileFolder& f = folder();
    for (auto _ : state) {
        // A fresh provider each round: every read is a disk hit and a decode.
        XyzTileProvider provider(Template);
        provider.setCacheDirectory(f.dir.path());
        provider.setLocalCacheEnabled(true);
        for (int x = 0; x < Side; ++x)
            for (int y = 0; y < Side; ++y)
                benchmark::DoNotOptimize(provider.readCachedTile(7, x, y).constBits());
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}

void BM_GdalPngRasterIO(benchmark::State& state)
{
    TileFolder& f = folder();
    GDALAllRegister();
    std::vector<unsigned char> buffer(256 * 256 * 4);
    for (auto _ : state) {
        for (const QString& path : f.paths) {
            GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                                                   nullptr, nullptr, nullptr));
            if (!ds) {
                state.SkipWithError("GDAL could not open a tile");
                return;
            }
            const int bands = ds->GetRasterCount();
            if (ds->RasterIO(GF_Read, 0, 0, 256, 256, buffer.data(), 256, 256, GDT_Byte, bands, nullptr, bands,
                             256 * bands, 1, nullptr) != CE_None)
                state.SkipWithError("GDAL could not read a tile");
            benchmark::DoNotOptimize(buffer.data());
            GDALClose(ds);
        }
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}

BENCHMARK(BM_XyzReadCachedTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalPngRasterIO)->Unit(benchmark::kMillisecond);

} // namespace
