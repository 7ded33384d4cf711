// prepareImageryStrip of a 4096 x 4096 detail image (16 mip-atlas tiles with
// digests) against building the same mip chain by QImage::scaled halvings
// (Qt::SmoothTransformation) and hashing the same atlas bytes with
// QCryptographicHash.
#include "viewer3d/imagery/ImageryGpuPreparation.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QImage>

#include <algorithm>
#include <cstring>

using namespace Vantrel3D;

namespace {

constexpr int kStripImageSide = 4096;

const QImage& stripImage()
{
    static const QImage image = [] {
        QImage result(kStripImageSide, kStripImageSide, QImage::Format_RGBA8888);
        for (int y = 0; y < result.height(); ++y) {
            uchar* row = result.scanLine(y);
            for (int x = 0; x < result.width(); ++x) {
                row[x * 4 + 0] = static_cast<uchar>(x * 255 / kStripImageSide);
                row[x * 4 + 1] = static_cast<uchar>(y * 255 / kStripImageSide);
                row[x * 4 + 2] = static_cast<uchar>(((x / 97) ^ (y / 89)) & 255);
                row[x * 4 + 3] = static_cast<uchar>(255 - ((x + y) & 63));
            }
        }
        return result;
    }();
    return image;
}

ImageryStripRequest stripRequest()
{
    ImageryStripRequest request;
    request.outputSize = stripImage().size();
    request.plan.source = QRect(QPoint(0, 0), stripImage().size());
    request.stripReader = [](int first, int count) {
        const QImage& image = stripImage();
        return image.copy(0, first, image.width(), count);
    };
    return request;
}

void imageryStrip(benchmark::State& state)
{
    const ImageryStripRequest request = stripRequest();
    for (auto _ : state) {
        std::vector<ImageryGpuTile> tiles = prepareImageryStrip(request);
        benchmark::DoNotOptimize(tiles.data());
    }
}

void qtHalvingsAndHash(benchmark::State& state)
{
    // The atlas bytes to hash: as many as the prepared tiles hold.
    const std::vector<ImageryGpuTile> tiles = prepareImageryStrip(stripRequest());
    const ImageryStripRequest request = stripRequest();
    for (auto _ : state) {
        // Level 0 arrives in strips here too.
        QImage whole(stripImage().size(), QImage::Format_RGBA8888);
        for (int y = 0; y < whole.height(); y += 128) {
            const QImage strip = request.stripReader(y, std::min(128, whole.height() - y));
            for (int r = 0; r < strip.height(); ++r)
                std::memcpy(whole.scanLine(y + r), strip.constScanLine(r), static_cast<std::size_t>(strip.bytesPerLine()));
        }
        QImage level = whole;
        while (level.width() > 1 || level.height() > 1) {
            level = level.scaled((level.width() + 1) / 2, (level.height() + 1) / 2, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
            benchmark::DoNotOptimize(level.constBits());
        }
        for (const ImageryGpuTile& tile : tiles) {
            const QByteArray digest = QCryptographicHash::hash(
                QByteArrayView(reinterpret_cast<const char*>(tile.atlas.constBits()), tile.atlas.sizeInBytes()),
                QCryptographicHash::Sha256);
            benchmark::DoNotOptimize(digest.constData());
        }
    }
}

} // namespace

BENCHMARK(imageryStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(qtHalvingsAndHash)->Unit(benchmark::kMillisecond);
