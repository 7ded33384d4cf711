#include "viewer3d/imagery/ImageryGpuPreparation.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

std::string gpuPreparationError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// A gradient with an alpha ramp.
QImage gpuPreparationImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<uchar>((x * 7 + y * 3) & 255);
            row[x * 4 + 1] = static_cast<uchar>((x * 13 + y * 29 + (x * y >> 4)) & 255);
            row[x * 4 + 2] = static_cast<uchar>((y * 5) & 255);
            row[x * 4 + 3] = static_cast<uchar>((x + 2 * y) % 256);
        }
    }
    return image;
}

// The whole-image mip chain with the rounding 2 x 2 box filter, the last
// column and row repeated on odd sides.
std::vector<QImage> gpuPreparationMipChain(const QImage& image)
{
    std::vector<QImage> chain{image};
    while (chain.back().width() > 1 || chain.back().height() > 1) {
        const QImage& level = chain.back();
        QImage next((level.width() + 1) / 2, (level.height() + 1) / 2, QImage::Format_RGBA8888);
        for (int y = 0; y < next.height(); ++y) {
            for (int x = 0; x < next.width(); ++x) {
                const int x1 = std::min(2 * x + 1, level.width() - 1);
                const int y1 = std::min(2 * y + 1, level.height() - 1);
                for (int c = 0; c < 4; ++c) {
                    const int sum = level.constScanLine(2 * y)[2 * x * 4 + c] + level.constScanLine(2 * y)[x1 * 4 + c]
                        + level.constScanLine(y1)[2 * x * 4 + c] + level.constScanLine(y1)[x1 * 4 + c];
                    next.scanLine(y)[x * 4 + c] = static_cast<uchar>((sum + 2) >> 2);
                }
            }
        }
        chain.push_back(next);
    }
    return chain;
}

int gpuPreparationCeil(int value, int level)
{
    return (value + (1 << level) - 1) >> level;
}

// The atlas of the tile at (tx, ty) of size w x h: every level of the chain
// cut with a one-pixel border of neighbouring (or repeated edge) pixels.
QImage gpuPreparationReferenceAtlas(const std::vector<QImage>& chain, int tx, int ty, int w, int h)
{
    const int levels = static_cast<int>(chain.size());
    std::vector<QPoint> origins;
    int height = 0;
    int y = 0;
    for (int level = 0; level < levels; ++level) {
        const QPoint origin = level == 0 ? QPoint(0, 0) : QPoint(w + 2, y);
        if (level >= 1)
            y += gpuPreparationCeil(h, level) + 2;
        origins.push_back(origin);
        height = std::max(height, origin.y() + gpuPreparationCeil(h, level) + 2);
    }
    QImage atlas(w + 4 + (w + 1) / 2, height, QImage::Format_RGBA8888);
    atlas.fill(Qt::transparent);
    for (int level = 0; level < levels; ++level) {
        const QImage& source = chain[level];
        for (int r = 0; r < gpuPreparationCeil(h, level) + 2; ++r) {
            const int sy = std::clamp((ty >> level) - 1 + r, 0, source.height() - 1);
            for (int c = 0; c < gpuPreparationCeil(w, level) + 2; ++c) {
                const int sx = std::clamp((tx >> level) - 1 + c, 0, source.width() - 1);
                std::memcpy(atlas.scanLine(origins[level].y() + r) + (origins[level].x() + c) * 4,
                            source.constScanLine(sy) + sx * 4, 4);
            }
        }
    }
    return atlas;
}

QByteArray gpuPreparationHash(const QImage& atlas)
{
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(atlas.constBits()), atlas.sizeInBytes()),
                                    QCryptographicHash::Sha256);
}

ImageryStripRequest gpuPreparationRequest(const QImage& image, int* reads = nullptr)
{
    ImageryStripRequest request;
    request.outputSize = image.size();
    request.plan.source = QRect(1000, 2000, image.width() * 2, image.height() * 2);
    request.plan.output = image.size();
    request.stripReader = [image, reads](int first, int count) {
        if (reads)
            ++*reads;
        return image.copy(0, first, image.width(), count);
    };
    return request;
}

} // namespace

TEST(ImageryGpuPreparation, LevelCountsAndEstimates)
{
    struct Case {
        QSize size;
        int levels;
    };
    const Case cases[] = {{QSize(1, 1), 1},       {QSize(2, 1), 2},       {QSize(3, 5), 4},
                          {QSize(1024, 1024), 11}, {QSize(1025, 10), 12}, {QSize(8192, 8192), 14}};
    for (const Case& c : cases)
        EXPECT_EQ(imageryMipLevelCount(c.size), c.levels) << c.size.width() << "x" << c.size.height();

    EXPECT_EQ(imageryMipAtlasBytes(QSize(1024, 1024)), 1540ll * 1043 * 4);
    EXPECT_EQ(imageryMipAtlasBytes(QSize(1, 1)), 6ll * 3 * 4);
    EXPECT_EQ(gpuImageryPreparationBytes(QSize(1, 1)), 20971596u);
    // 20 MiB + one strip + levels 1.. of the whole image + the atlas.
    std::uint64_t mips = 0;
    for (int w = 1024, h = 1024; w > 1;) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        mips += 4ull * w * h;
    }
    EXPECT_EQ(gpuImageryPreparationBytes(QSize(1024, 1024)), 20971520u + 4u * 1024 * 128 + mips + 1540u * 1043 * 4);
    for (QSize bad : {QSize(8193, 1), QSize(0, 5), QSize(4097, 4097)})
        EXPECT_EQ(gpuPreparationError([bad] { gpuImageryPreparationBytes(bad); }), "Invalid imagery preparation size");

    EXPECT_EQ(adaptiveImageryAtlasBytes({}), 33554432);
    ImageryDetailPlan a;
    a.output = QSize(1024, 1024);
    ImageryDetailPlan b;
    b.output = QSize(1, 1);
    EXPECT_EQ(adaptiveImageryAtlasBytes({a, b}), 33554432 + 1540ll * 1043 * 4 + 72);
}

TEST(ImageryGpuPreparation, SinglePixel)
{
    QImage image(1, 1, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, QColor(10, 20, 30, 40));
    const std::vector<ImageryGpuTile> tiles = prepareImageryStrip(gpuPreparationRequest(image));
    ASSERT_EQ(tiles.size(), 1u);
    const QImage& atlas = tiles[0].atlas;
    ASSERT_EQ(atlas.size(), QSize(6, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(atlas.pixelColor(x, y), x < 3 ? QColor(10, 20, 30, 40) : QColor(0, 0, 0, 0)) << x << "," << y;
    }
    EXPECT_EQ(tiles[0].packed, 1u | (1u << 17));
    EXPECT_EQ(tiles[0].source, QRectF(1000, 2000, 2, 2));
    EXPECT_EQ(tiles[0].sha256, gpuPreparationHash(atlas));
}

TEST(ImageryGpuPreparation, AdjacentTilesShareBorders)
{
    const QImage image = gpuPreparationImage(1025, 100);
    const std::vector<ImageryGpuTile> tiles = prepareImageryStrip(gpuPreparationRequest(image));
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].atlas.width(), 1024 + 4 + 512);
    EXPECT_EQ(tiles[1].atlas.width(), 1 + 4 + 1);
    EXPECT_EQ(tiles[1].packed & 0x7ffu, 100u);
    EXPECT_EQ((tiles[1].packed >> 11) & 7u, 1u);
    for (int y = 0; y < 100; ++y) {
        EXPECT_EQ(tiles[0].atlas.pixel(1025, y + 1), image.pixel(1024, y));
        EXPECT_EQ(tiles[1].atlas.pixel(0, y + 1), image.pixel(1023, y));
        EXPECT_EQ(tiles[1].atlas.pixel(2, y + 1), image.pixel(1024, y)); // the edge repeats
    }
    EXPECT_EQ(tiles[1].source, QRectF(1000 + 2048, 2000, 2, 200));
}

TEST(ImageryGpuPreparation, TileAtlasSizes)
{
    // 2048 x 2048 has 12 levels: each 1024 x 1024 tile carries one more level
    // than a lone 1024 x 1024 image (1540 x 1043). Cancelled once allocated.
    std::vector<QSize> created;
    std::vector<std::uint64_t> estimates;
    ImageryStripRequest request;
    request.outputSize = QSize(2048, 2048);
    request.plan.source = QRect(0, 0, 2048, 2048);
    request.stripReader = [](int, int) -> QImage { ADD_FAILURE() << "no strip is read"; return {}; };
    request.tileCreated = [&](const QImage& atlas, std::uint64_t estimate) {
        created.push_back(atlas.size());
        estimates.push_back(estimate);
        EXPECT_EQ(atlas.pixelColor(0, 0), QColor(0, 0, 0, 0));
    };
    request.cancelled = [&created] { return created.size() == 4; };
    EXPECT_TRUE(prepareImageryStrip(request).empty());
    EXPECT_EQ(created, std::vector<QSize>(4, QSize(1540, 1046)));
    EXPECT_EQ(estimates, std::vector<std::uint64_t>(4, gpuImageryPreparationBytes(QSize(2048, 2048))));
}

TEST(ImageryGpuPreparation, AtlasesEqualTheReference)
{
    for (QSize size : {QSize(1, 1), QSize(3, 5), QSize(1025, 1025), QSize(2049, 700)}) {
        const QImage image = gpuPreparationImage(size.width(), size.height());
        const std::vector<QImage> chain = gpuPreparationMipChain(image);
        ImageryStripRequest request = gpuPreparationRequest(image);
        // Strips and tiles in reverse: the result does not depend on the order.
        const std::size_t strips = (size.height() + 127) / 128;
        for (std::size_t i = strips; i-- > 0;)
            request.stripOrder.push_back(i);
        const int columns = (size.width() + 1023) / 1024;
        const int rows = (size.height() + 1023) / 1024;
        for (std::size_t i = static_cast<std::size_t>(columns * rows); i-- > 0;)
            request.tileOrder.push_back(i);
        ImageryPacketProfile profile;
        request.profile = &profile;
        const std::vector<ImageryGpuTile> tiles = prepareImageryStrip(request);
        ASSERT_EQ(tiles.size(), static_cast<std::size_t>(columns * rows));
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const ImageryGpuTile& tile = tiles[row * columns + column];
                const int w = std::min(1024, size.width() - column * 1024);
                const int h = std::min(1024, size.height() - row * 1024);
                const QImage reference = gpuPreparationReferenceAtlas(chain, column * 1024, row * 1024, w, h);
                EXPECT_TRUE(tile.atlas == reference) << size.width() << "x" << size.height() << " tile " << column
                                                     << "," << row;
                EXPECT_EQ(tile.sha256, gpuPreparationHash(tile.atlas));
                EXPECT_EQ(tile.packed, static_cast<std::uint32_t>(h) | (column << 11) | (row << 14)
                                           | (static_cast<std::uint32_t>(chain.size()) << 17));
            }
        }
    }
}

TEST(ImageryGpuPreparation, PackedTileWord)
{
    // The tile at x 3072, y 1024 of an 8192 x 1536 image: height 512, 14 levels.
    QImage strip(8192, 128, QImage::Format_RGBA8888);
    strip.fill(QColor(1, 2, 3, 4));
    ImageryStripRequest request;
    request.outputSize = QSize(8192, 1536);
    request.plan.source = QRect(0, 0, 8192, 1536);
    request.stripReader = [strip](int, int count) { return strip.copy(0, 0, 8192, count); };
    const std::vector<ImageryGpuTile> tiles = prepareImageryStrip(request);
    ASSERT_EQ(tiles.size(), 16u);
    EXPECT_EQ(tiles[8 + 3].packed, 512u | (3u << 11) | (1u << 14) | (14u << 17));
}

TEST(ImageryGpuPreparation, OrdersAndCancellation)
{
    const QImage image = gpuPreparationImage(2100, 1100);
    ImageryStripRequest request = gpuPreparationRequest(image);
    request.tileOrder = {4, 0, 5, 2, 1, 3};
    std::vector<QRectF> ready;
    request.tileReady = [&ready](const ImageryGpuTile& tile) {
        EXPECT_EQ(tile.sha256.size(), 32);
        ready.push_back(tile.source);
    };
    const std::vector<ImageryGpuTile> tiles = prepareImageryStrip(request);
    ASSERT_EQ(tiles.size(), 6u);
    ASSERT_EQ(ready.size(), 6u);
    for (std::size_t i = 0; i < ready.size(); ++i)
        EXPECT_EQ(ready[i], tiles[request.tileOrder[i]].source);

    // Cancelled at the second strip: no tiles, the callbacks made stay made.
    int reads = 0;
    ImageryStripRequest cancelled = gpuPreparationRequest(image, &reads);
    int created = 0;
    cancelled.tileCreated = [&created](const QImage&, std::uint64_t) { ++created; };
    cancelled.cancelled = [&reads] { return reads >= 2; };
    EXPECT_TRUE(prepareImageryStrip(cancelled).empty());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(created, 6);

    EXPECT_EQ(gpuPreparationError([&] {
                  ImageryStripRequest bad = gpuPreparationRequest(image);
                  bad.stripOrder = {0, 1};
                  prepareImageryStrip(bad);
              }),
              "Incomplete imagery work order");
    EXPECT_EQ(gpuPreparationError([&] {
                  ImageryStripRequest bad = gpuPreparationRequest(image);
                  bad.tileOrder = {0, 1, 2, 3, 4, 4};
                  prepareImageryStrip(bad);
              }),
              "Invalid imagery work order");
}

TEST(ImageryGpuPreparation, StripFailures)
{
    int reads = 0;
    const QImage wide(8193, 1, QImage::Format_RGBA8888);
    EXPECT_EQ(gpuPreparationError([&] { prepareImageryStrip(gpuPreparationRequest(wide, &reads)); }),
              "GPU strip source exceeds axis/pixel limits");
    EXPECT_EQ(reads, 0);

    const QImage image = gpuPreparationImage(300, 200);
    ImageryStripRequest argb = gpuPreparationRequest(image);
    argb.stripReader = [&image](int first, int count) {
        return image.copy(0, first, image.width(), count).convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_EQ(gpuPreparationError([&] { prepareImageryStrip(argb); }), "Incomplete imagery strip");
    ImageryStripRequest shortStrip = gpuPreparationRequest(image);
    shortStrip.stripReader = [&image](int first, int count) {
        return image.copy(0, first, image.width(), count - 1);
    };
    EXPECT_EQ(gpuPreparationError([&] { prepareImageryStrip(shortStrip); }), "Incomplete imagery strip");
    ImageryStripRequest throwing = gpuPreparationRequest(image);
    throwing.stripReader = [](int, int) -> QImage { throw std::runtime_error("strip reader broke"); };
    EXPECT_EQ(gpuPreparationError([&] { prepareImageryStrip(throwing); }), "strip reader broke");

    ImageryStripRequest empty = gpuPreparationRequest(image);
    empty.plan.source = QRect();
    EXPECT_TRUE(prepareImageryStrip(empty).empty());
    empty = gpuPreparationRequest(image);
    empty.outputSize = QSize();
    EXPECT_TRUE(prepareImageryStrip(empty).empty());
}

namespace {

// Nearest samples of a generated raster over the read's exact rectangle.
QImage gpuPreparationSourceRead(const ImageryDetailPlan& read)
{
    QImage image(read.output, QImage::Format_RGBA8888);
    const QRectF e = read.exactSource;
    for (int y = 0; y < read.output.height(); ++y) {
        for (int x = 0; x < read.output.width(); ++x) {
            const int sx = static_cast<int>(std::floor(e.left() + (x + 0.5) * e.width() / read.output.width()));
            const int sy = static_cast<int>(std::floor(e.top() + (y + 0.5) * e.height() / read.output.height()));
            image.setPixel(x, y, qRgba((sx * 3) & 255, (sy * 7) & 255, (sx + sy) & 255, 255 - (sx & 127)));
        }
    }
    return image;
}

} // namespace

TEST(ImageryGpuPreparation, SourceLodPackets)
{
    const QRect bounds(0, 0, 500, 400);
    std::vector<ImageryDetailPlan> reads;
    const auto reader = [&reads](const ImageryDetailPlan& read) {
        reads.push_back(read);
        return gpuPreparationSourceRead(read);
    };
    ImageryDetailPlan plan;
    plan.source = QRect(100, 100, 256, 128);
    plan.output = QSize(256, 128);
    const ImageryGpuTile inner = prepareSourceLodPacket(plan, bounds, reader, {});
    const int levels = imageryMipLevelCount(plan.output);
    ASSERT_EQ(static_cast<int>(reads.size()), levels);
    // Levels 1-8 stacked (66 + 34 + 18 + 10 + 6 + 4 + 3 + 3) reach below level 0 (130).
    EXPECT_EQ(inner.atlas.size(), QSize(256 + 4 + 128, 144));
    EXPECT_EQ(inner.packed, 128u | (static_cast<std::uint32_t>(levels) << 17));
    EXPECT_EQ(inner.source, QRectF(plan.source));
    EXPECT_EQ(inner.sha256, gpuPreparationHash(inner.atlas));
    // Level 0 at full resolution is the source with its neighbours as border.
    const QImage direct = gpuPreparationSourceRead(
        ImageryDetailPlan{QRect(99, 99, 258, 130), QSize(258, 130), QRectF(99, 99, 258, 130), -2, {}});
    EXPECT_TRUE(inner.atlas.copy(0, 0, 258, 130) == direct);
    EXPECT_EQ(reads[1].exactSource, QRectF(98, 98, 260, 132));
    EXPECT_EQ(reads[1].output, QSize(130, 66));

    // At the source's corner the read is clipped and the border repeats the edge.
    reads.clear();
    plan.source = QRect(0, 0, 256, 128);
    const ImageryGpuTile corner = prepareSourceLodPacket(plan, bounds, reader, {});
    EXPECT_EQ(reads[0].exactSource, QRectF(0, 0, 257, 129));
    for (int x = 0; x < 258; ++x)
        EXPECT_EQ(corner.atlas.pixel(x, 0), corner.atlas.pixel(x, 1)) << x;
    for (int y = 0; y < 130; ++y)
        EXPECT_EQ(corner.atlas.pixel(0, y), corner.atlas.pixel(1, y)) << y;
    EXPECT_EQ(corner.atlas.pixel(1, 1), gpuPreparationSourceRead(reads[0]).pixel(0, 0));

    // Cancellation gives the empty tile.
    int calls = 0;
    const ImageryGpuTile cancelled = prepareSourceLodPacket(plan, bounds, reader, [&calls] { return ++calls > 3; });
    EXPECT_TRUE(cancelled.source.isNull());
    EXPECT_TRUE(cancelled.atlas.isNull());
    EXPECT_TRUE(cancelled.sha256.isEmpty());
    EXPECT_EQ(cancelled.packed, 0u);

    const std::string invalid = "Invalid source LOD region";
    const auto failure = [&](QRect source, QSize output, QRect sourceBounds) {
        ImageryDetailPlan p;
        p.source = source;
        p.output = output;
        return gpuPreparationError([&] { prepareSourceLodPacket(p, sourceBounds, reader, {}); });
    };
    EXPECT_EQ(failure(QRect(0, 0, 2000, 10), QSize(1025, 10), QRect(0, 0, 5000, 5000)), invalid);
    EXPECT_EQ(failure(QRect(0, 0, 10, 10), QSize(), bounds), invalid);
    EXPECT_EQ(failure(QRect(450, 0, 100, 10), QSize(10, 10), bounds), invalid);
    EXPECT_EQ(gpuPreparationError([&] {
                  prepareSourceLodPacket(plan, bounds,
                                         [](const ImageryDetailPlan& p) { return QImage(p.output, QImage::Format_ARGB32); },
                                         {});
              }),
              "Incomplete source LOD read");
}
