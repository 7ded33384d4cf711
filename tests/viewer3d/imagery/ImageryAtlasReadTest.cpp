#include "viewer3d/imagery/ImageryDetailPlanning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

std::string atlasReadError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// The generated raster: every channel varies with the pixel position.
QRgb atlasReadPixel(int x, int y)
{
    return qRgba((x * 3 + y) & 255, (y * 5) & 255, (x + 2 * y) & 255, 255 - ((x ^ y) & 127));
}

QImage atlasReadCrop(const QRect& rect)
{
    QImage image(rect.size(), QImage::Format_RGBA8888);
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x)
            image.setPixelColor(x, y, QColor::fromRgba(atlasReadPixel(rect.x() + x, rect.y() + y)));
    }
    return image;
}

// Reads of the generated raster: crops when the read is at full resolution,
// nearest samples of the exact rectangle otherwise. Records every read.
struct AtlasReadRaster {
    std::vector<ImageryDetailPlan> reads;
    std::vector<QImage> images;

    QImage operator()(const ImageryDetailPlan& read)
    {
        QImage image;
        if (read.output == read.source.size()) {
            image = atlasReadCrop(read.source);
        } else {
            const QRectF e = read.exactSource.isNull() ? QRectF(read.source) : read.exactSource;
            image = QImage(read.output, QImage::Format_ARGB32); // converted by the reader's caller
            for (int y = 0; y < read.output.height(); ++y) {
                for (int x = 0; x < read.output.width(); ++x) {
                    const int sx = static_cast<int>(std::floor(e.left() + (x + 0.5) * e.width() / read.output.width()));
                    const int sy = static_cast<int>(std::floor(e.top() + (y + 0.5) * e.height() / read.output.height()));
                    image.setPixel(x, y, atlasReadPixel(sx, sy));
                }
            }
        }
        reads.push_back(read);
        images.push_back(image.convertToFormat(QImage::Format_RGBA8888));
        return image;
    }
};

ImageryDetailPlan atlasReadPlan(QRect source, QSize output)
{
    ImageryDetailPlan plan;
    plan.source = source;
    plan.output = output;
    return plan;
}

constexpr std::uint64_t kAtlasReadBudget = 32ull << 20;

} // namespace

TEST(ImageryAtlasRead, FullResolutionEqualsTheCrop)
{
    const ImageryDetailPlan plan = atlasReadPlan(QRect(300, 200, 1200, 900), QSize(1200, 900));
    AtlasReadRaster raster;
    const QImage atlas = readImageryAtlas(
        plan, std::ref(raster), {}, kAtlasReadBudget, 512, 0, -1, {});
    ASSERT_FALSE(atlas.isNull());
    EXPECT_EQ(atlas.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(atlas, atlasReadCrop(plan.source));
    // Tile edges fall on multiples of 512 of the whole raster: 512 and 1024
    // across, 512 down, so the 300/200 offset cuts 3 x 3 tiles.
    EXPECT_EQ(raster.reads.size(), 9u);
    EXPECT_EQ(raster.reads[1].source, QRect(512, 200, 512, 312));
}

TEST(ImageryAtlasRead, CoarseTilesAreUpsampledBilinearly)
{
    const ImageryDetailPlan base = atlasReadPlan(QRect(0, 0, 1200, 900), QSize(1200, 900));
    ImageryDetailPlan plan = base;
    plan.samplingRates = {4, 1, 2, 64, 4, 1};
    AtlasReadRaster raster;
    std::vector<std::uint64_t> order = {5, 3, 1, 0, 2, 4};
    const QImage atlas = readImageryAtlas(plan, std::ref(raster), {}, kAtlasReadBudget, 512, 0, -1, order);
    ASSERT_FALSE(atlas.isNull());
    ASSERT_EQ(raster.reads.size(), 6u);

    const ImageryBatch batch = planImageryBatch(base, kAtlasReadBudget, 512);
    const QImage crop = atlasReadCrop(base.source);
    for (std::size_t n = 0; n < order.size(); ++n) {
        const ImageryBatchTile& tile = batch.tiles[order[n]];
        const int rate = plan.samplingRates[order[n]];
        const ImageryDetailPlan& read = raster.reads[n];
        const QImage& image = raster.images[n];
        const QRect r = tile.outputRect;
        if (rate == 1) {
            EXPECT_EQ(atlas.copy(r), crop.copy(r)) << "tile " << order[n];
            continue;
        }
        EXPECT_EQ(read.output, imageryReadPlanForRate(tile, base.source, rate).output);
        // Reference: the output pixel centre in raster coordinates, mapped into
        // the read image and interpolated between its four neighbours.
        int worst = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const double v = (base.source.y() + (y + 0.5) * base.source.height() / base.output.height()
                              - read.exactSource.top())
                    / read.exactSource.height() * image.height()
                - 0.5;
            const int v0 = static_cast<int>(std::floor(v));
            const double fv = v - v0;
            const int ya = std::clamp(v0, 0, image.height() - 1);
            const int yb = std::clamp(v0 + 1, 0, image.height() - 1);
            for (int x = r.left(); x <= r.right(); ++x) {
                const double u = (base.source.x() + (x + 0.5) * base.source.width() / base.output.width()
                                  - read.exactSource.left())
                        / read.exactSource.width() * image.width()
                    - 0.5;
                const int u0 = static_cast<int>(std::floor(u));
                const double fu = u - u0;
                const int xa = std::clamp(u0, 0, image.width() - 1);
                const int xb = std::clamp(u0 + 1, 0, image.width() - 1);
                const uchar* got = atlas.constScanLine(y) + x * 4;
                for (int c = 0; c < 4; ++c) {
                    const double top = image.constScanLine(ya)[xa * 4 + c] * (1 - fu) + image.constScanLine(ya)[xb * 4 + c] * fu;
                    const double bottom =
                        image.constScanLine(yb)[xa * 4 + c] * (1 - fu) + image.constScanLine(yb)[xb * 4 + c] * fu;
                    const double expected = top * (1 - fv) + bottom * fv;
                    worst = std::max(worst, static_cast<int>(std::ceil(std::abs(expected - got[c]) - 0.5)));
                }
            }
        }
        EXPECT_LE(worst, 1) << "tile " << order[n] << " rate " << rate;
    }
}

TEST(ImageryAtlasRead, ReductionsAlignToTheGlobalOutputGrid)
{
    // Two neighbouring plans of one source at reduction 2: every inner tile
    // edge of both falls on a multiple of the tile size in the whole output.
    const ImageryDetailPlan left = atlasReadPlan(QRect(0, 0, 1536, 1200), QSize(768, 600));
    const ImageryDetailPlan right = atlasReadPlan(QRect(1536, 0, 1536, 1200), QSize(768, 600));
    std::vector<int> edges;
    for (const ImageryDetailPlan* plan : {&left, &right}) {
        const int originColumn = plan->source.x() / 2;
        for (const ImageryBatchTile& tile : planImageryBatch(*plan, kAtlasReadBudget, 512).tiles) {
            edges.push_back(originColumn + tile.outputRect.left());
            edges.push_back(originColumn + tile.outputRect.left() + tile.outputRect.width());
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    EXPECT_EQ(edges, (std::vector<int>{0, 512, 768, 1024, 1536}));
}

TEST(ImageryAtlasRead, RowBands)
{
    const ImageryDetailPlan plan = atlasReadPlan(QRect(0, 0, 700, 1100), QSize(700, 1100));
    AtlasReadRaster raster;
    const QImage whole = readImageryAtlas(plan, std::ref(raster), {}, kAtlasReadBudget, 512, 0, -1, {});
    ASSERT_EQ(whole.size(), QSize(700, 1100));
    const std::size_t wholeReads = raster.reads.size();
    EXPECT_EQ(wholeReads, 6u);

    // The band 600..899 touches only the middle row of tiles.
    const QImage band = readImageryAtlas(plan, std::ref(raster), {}, kAtlasReadBudget, 512, 600, 300, {});
    ASSERT_EQ(band.size(), QSize(700, 300));
    EXPECT_EQ(band, whole.copy(0, 600, 700, 300));
    EXPECT_EQ(raster.reads.size() - wholeReads, 2u);
    EXPECT_EQ(readImageryAtlas(plan, std::ref(raster), {}, kAtlasReadBudget, 512, 1099, 1, {}),
              whole.copy(0, 1099, 700, 1));

    const std::string range = "Invalid imagery row range";
    const struct {
        int first;
        int count;
    } bad[] = {{1100, -1}, {1100, 1}, {-1, 10}, {0, 0}, {1000, 101}};
    for (const auto& b : bad) {
        EXPECT_EQ(atlasReadError([&] {
                      readImageryAtlas(plan, std::ref(raster), {}, kAtlasReadBudget, 512, b.first, b.count, {});
                  }),
                  range)
            << b.first << " " << b.count;
    }
}

TEST(ImageryAtlasRead, Cancellation)
{
    const ImageryDetailPlan plan = atlasReadPlan(QRect(0, 0, 1200, 900), QSize(1200, 900));
    AtlasReadRaster raster;
    EXPECT_TRUE(readImageryAtlas(plan, std::ref(raster), [] { return true; }, kAtlasReadBudget, 512, 0, -1, {}).isNull());
    EXPECT_TRUE(raster.reads.empty());

    // Cancelled during the second read: nothing more is read, no image.
    int tests = 0;
    const auto cancelAfterTwoReads = [&raster] { return raster.reads.size() >= 2; };
    const QImage cancelled = readImageryAtlas(
        plan, std::ref(raster), [&] { ++tests; return cancelAfterTwoReads(); }, kAtlasReadBudget, 512, 0, -1, {});
    EXPECT_TRUE(cancelled.isNull());
    EXPECT_EQ(raster.reads.size(), 2u);
    EXPECT_GT(tests, 2);

    // Cancel during upsampling (tested every 64 rows).
    ImageryDetailPlan coarse = plan;
    coarse.samplingRates = {4, 4, 4, 4, 4, 4};
    AtlasReadRaster coarseRaster;
    int calls = 0;
    EXPECT_TRUE(readImageryAtlas(coarse, std::ref(coarseRaster), [&calls] { return ++calls > 4; }, kAtlasReadBudget, 512,
                                 0, -1, {})
                    .isNull());
    EXPECT_EQ(coarseRaster.reads.size(), 1u);
}

TEST(ImageryAtlasRead, Failures)
{
    const ImageryDetailPlan plan = atlasReadPlan(QRect(0, 0, 1024, 512), QSize(1024, 512));
    AtlasReadRaster raster;
    const auto read = [&](const ImageryDetailPlan& p, const std::function<QImage(const ImageryDetailPlan&)>& reader,
                          const std::vector<std::uint64_t>& order = {}) {
        return atlasReadError([&] { readImageryAtlas(p, reader, {}, kAtlasReadBudget, 512, 0, -1, order); });
    };
    ImageryDetailPlan rates = plan;
    rates.samplingRates = {1, 3};
    EXPECT_EQ(read(rates, std::ref(raster)), "Invalid adaptive sampling rate");
    rates.samplingRates = {1, 128};
    EXPECT_EQ(read(rates, std::ref(raster)), "Invalid adaptive sampling rate");
    rates.samplingRates = {0, 1};
    EXPECT_EQ(read(rates, std::ref(raster)), "Invalid adaptive sampling rate");
    rates.samplingRates = {1};
    EXPECT_EQ(read(rates, std::ref(raster)), "Invalid adaptive tile count");
    EXPECT_EQ(read(plan, std::ref(raster), {1}), "Incomplete imagery work order");
    EXPECT_EQ(read(plan, std::ref(raster), {1, 1}), "Invalid imagery work order");
    EXPECT_TRUE(raster.reads.empty());

    EXPECT_EQ(read(plan, [](const ImageryDetailPlan&) { return QImage(); }), "Incomplete imagery tile read");
    EXPECT_EQ(read(plan, [](const ImageryDetailPlan& p) { return QImage(p.output - QSize(1, 0), QImage::Format_RGBA8888); }),
              "Incomplete imagery tile read");
    EXPECT_EQ(read(plan, [](const ImageryDetailPlan&) -> QImage { throw std::runtime_error("reader broke"); }),
              "reader broke");
    EXPECT_EQ(read(atlasReadPlan(QRect(0, 0, 4, 4), QSize(8, 8)), std::ref(raster)),
              "Unsupported imagery tile dimensions");
    EXPECT_TRUE(readImageryAtlas(ImageryDetailPlan{}, std::ref(raster), {}, kAtlasReadBudget, 512, 0, -1, {}).isNull());

    // Other formats are converted.
    const QImage grey = readImageryAtlas(
        plan,
        [](const ImageryDetailPlan& p) {
            QImage image(p.output, QImage::Format_Grayscale8);
            image.fill(200);
            return image;
        },
        {}, kAtlasReadBudget, 512, 0, -1, {});
    ASSERT_FALSE(grey.isNull());
    EXPECT_EQ(grey.pixel(1000, 500), qRgba(200, 200, 200, 255));
}
