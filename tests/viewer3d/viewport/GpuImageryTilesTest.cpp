#include "viewer3d/imagery/ImageryGpuPreparation.h"
#include "viewer3d/viewport/GpuImageryTiles.h"
#include "viewer3d/viewport/VulkanTexture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <vector>

namespace {

using Vantrel3D::GpuImageryTiles;
using Vantrel3D::ImageryGpuTile;
using Vantrel3D::ResidentImageryTile;

// The tiles of a generated detail image, as the imagery stream makes them.
std::vector<ImageryGpuTile> gpuImageryTilesOf(const QImage& image)
{
    Vantrel3D::ImageryStripRequest request;
    request.outputSize = image.size();
    request.plan.source = QRect(0, 0, image.width(), image.height());
    request.plan.output = image.size();
    request.stripReader = [image](int first, int count) { return image.copy(0, first, image.width(), count); };
    return Vantrel3D::prepareImageryStrip(request);
}

ResidentImageryTile gpuImageryResident(const QRectF& rect)
{
    ResidentImageryTile tile;
    tile.rect = rect;
    return tile;
}

} // namespace

TEST(GpuImageryTilesTest, AtlasesMustFitTheirLayoutWord)
{
    QImage image(100, 60, QImage::Format_RGBA8888);
    image.fill(Qt::darkGreen);
    const std::vector<ImageryGpuTile> tiles = gpuImageryTilesOf(image);
    ASSERT_EQ(tiles.size(), 1u);
    const ImageryGpuTile& valid = tiles.front();
    EXPECT_TRUE(GpuImageryTiles::isValidImageryTile(valid));

    struct Case {
        const char* what;
        ImageryGpuTile tile;
    };
    std::vector<Case> cases;
    ImageryGpuTile wider = valid;
    wider.atlas = valid.atlas.copy(0, 0, valid.atlas.width() + 1, valid.atlas.height());
    cases.push_back({"atlas one pixel wider", wider});
    ImageryGpuTile taller = valid;
    taller.atlas = valid.atlas.copy(0, 0, valid.atlas.width(), valid.atlas.height() + 1);
    cases.push_back({"atlas one pixel taller", taller});
    ImageryGpuTile null = valid;
    null.atlas = QImage();
    cases.push_back({"null atlas", null});
    ImageryGpuTile noLevels = valid;
    noLevels.packed &= 0x1FFFFu;
    cases.push_back({"no levels", noLevels});
    ImageryGpuTile fifteenLevels = valid;
    fifteenLevels.packed = (fifteenLevels.packed & 0x1FFFFu) | (15u << 17);
    cases.push_back({"fifteen levels", fifteenLevels});
    ImageryGpuTile noHeight = valid;
    noHeight.packed &= ~0x7FFu;
    cases.push_back({"height 0", noHeight});
    for (const Case& c : cases)
        EXPECT_FALSE(GpuImageryTiles::isValidImageryTile(c.tile)) << c.what;
}

TEST(GpuImageryTilesTest, ExactCoverageNeedsTilesThatNeitherOverlapNorLeaveGaps)
{
    struct Case {
        const char* what;
        std::vector<QRectF> rects;
        QRectF coverage;
    };
    const std::vector<Case> cases{
        {"none", {}, QRectF()},
        {"one", {QRectF(1, 2, 3, 4)}, QRectF(1, 2, 3, 4)},
        {"two side by side", {QRectF(0, 0, 2, 2), QRectF(2, 0, 3, 2)}, QRectF(0, 0, 5, 2)},
        {"overlapping", {QRectF(0, 0, 2, 2), QRectF(1, 0, 3, 2)}, QRectF()},
        {"gap", {QRectF(0, 0, 2, 2), QRectF(3, 0, 2, 2)}, QRectF()},
        {"L shape", {QRectF(0, 0, 2, 2), QRectF(2, 0, 2, 2), QRectF(0, 2, 2, 2)}, QRectF()},
    };
    for (const Case& c : cases) {
        std::vector<ResidentImageryTile> tiles;
        for (const QRectF& rect : c.rects)
            tiles.push_back(gpuImageryResident(rect));
        const QRectF coverage = GpuImageryTiles::exactCoverageRect(tiles);
        EXPECT_EQ(coverage.isNull(), c.coverage.isNull()) << c.what;
        if (!c.coverage.isNull())
            EXPECT_EQ(coverage, c.coverage) << c.what;
    }
}

TEST(GpuImageryTilesTest, ListsThatCannotBeUploadedEndTheGenerationWithTheirText)
{
    QImage image(100, 60, QImage::Format_RGBA8888);
    image.fill(Qt::darkGreen);
    const ImageryGpuTile tile = gpuImageryTilesOf(image).front();
    GpuImageryTiles tiles;
    QString error;

    // Nothing is uploaded for such lists, so no device is needed.
    tiles.update(1, std::vector<ImageryGpuTile>(65, tile), 0, error, false, {}, true, nullptr);
    EXPECT_EQ(error, QStringLiteral("Too many GPU imagery tiles"));
    EXPECT_TRUE(tiles.complete);
    EXPECT_EQ(tiles.generation, 1u);
    EXPECT_TRUE(tiles.fallback.empty());

    ImageryGpuTile wrong = tile;
    wrong.atlas = tile.atlas.copy(0, 0, tile.atlas.width() + 1, tile.atlas.height());
    error.clear();
    tiles.update(2, {tile, wrong}, 0, error, false, {}, true, nullptr);
    EXPECT_EQ(error, QStringLiteral("Invalid GPU imagery tile"));
    ImageryGpuTile empty = tile;
    empty.source = QRectF();
    error.clear();
    tiles.update(3, {empty}, 0, error, false, {}, true, nullptr);
    EXPECT_EQ(error, QStringLiteral("Invalid GPU imagery tile"));

    // The same generation is not tried again.
    error.clear();
    tiles.update(3, {empty}, 0, error, false, {}, true, nullptr);
    EXPECT_TRUE(error.isEmpty());

    // An empty list ends at once.
    tiles.update(4, {}, 0, error, false, {}, true, nullptr);
    EXPECT_TRUE(tiles.complete);
    EXPECT_TRUE(error.isEmpty());
}
