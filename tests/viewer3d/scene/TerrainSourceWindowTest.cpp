#include "viewer3d/scene/TerrainSourceWindow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using Vantrel3D::terrainSourceWindow;

namespace {

std::string sourceWindowError(const QSize& raster, const QSize& lattice, const QRect& rect, int margin)
{
    try {
        terrainSourceWindow(raster, lattice, rect, margin);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(TerrainSourceWindow, OriginWindowGrowsOnlyRightAndDown)
{
    const auto window = terrainSourceWindow(QSize(100, 100), QSize(100, 100), QRect(0, 0, 3, 3), 2);
    EXPECT_EQ(window.expanded, QRect(0, 0, 5, 5));
    EXPECT_EQ(window.request.x, 0);
    EXPECT_EQ(window.request.y, 0);
    EXPECT_EQ(window.request.width, 5);
    EXPECT_EQ(window.request.height, 5);
    EXPECT_EQ(window.request.outputWidth, 5);
    EXPECT_EQ(window.request.outputHeight, 5);
    EXPECT_EQ(window.request.overviewLevel, -2);
}

TEST(TerrainSourceWindow, GrowthStopsAtEveryLatticeEdge)
{
    struct Case {
        QRect rect;
        int margin;
        QRect expanded;
    };
    const Case cases[] = {
        {QRect(5, 5, 2, 2), 2, QRect(3, 3, 6, 6)},
        {QRect(1, 8, 2, 2), 2, QRect(0, 6, 5, 4)},  // left by 1, bottom by 0
        {QRect(9, 0, 1, 10), 4, QRect(5, 0, 5, 10)}, // only left
        {QRect(4, 4, 1, 1), 0, QRect(4, 4, 1, 1)},
        {QRect(0, 0, 10, 10), 4, QRect(0, 0, 10, 10)},
    };
    for (const Case& c : cases) {
        const auto window = terrainSourceWindow(QSize(10, 10), QSize(10, 10), c.rect, c.margin);
        EXPECT_EQ(window.expanded, c.expanded) << c.rect.x() << "," << c.rect.y() << " margin " << c.margin;
    }
}

TEST(TerrainSourceWindow, WholeRatioMapsLatticeColumnsToPixelBlocks)
{
    // 1000 pixels over 250 samples: column x covers pixels 4x to 4x + 3.
    for (int x : {0, 1, 17, 249}) {
        const auto window = terrainSourceWindow(QSize(1000, 1000), QSize(250, 250), QRect(x, x, 1, 1), 0);
        EXPECT_EQ(window.request.x, 4 * x);
        EXPECT_EQ(window.request.width, 4);
        EXPECT_EQ(window.request.y, 4 * x);
        EXPECT_EQ(window.request.height, 4);
        EXPECT_EQ(window.request.outputWidth, 1);
        EXPECT_DOUBLE_EQ(window.request.x0, 4.0 * x);
        EXPECT_DOUBLE_EQ(window.request.x1, 4.0 * x + 4.0);
    }
    // Different ratios across and down.
    const auto window = terrainSourceWindow(QSize(600, 200), QSize(200, 100), QRect(10, 20, 5, 5), 1);
    EXPECT_EQ(window.expanded, QRect(9, 19, 7, 7));
    EXPECT_EQ(window.request.x, 27);
    EXPECT_EQ(window.request.width, 21);
    EXPECT_EQ(window.request.y, 38);
    EXPECT_EQ(window.request.height, 14);
    EXPECT_EQ(window.request.outputWidth, 7);
    EXPECT_EQ(window.request.outputHeight, 7);
}

TEST(TerrainSourceWindow, BadInputIsRefused)
{
    const std::string invalid = "Invalid terrain source window";
    const std::string fractional = "Fractional terrain sampling requires a canonical full window";
    struct Case {
        QSize raster;
        QSize lattice;
        QRect rect;
        int margin;
        std::string message;
    };
    const Case cases[] = {
        {QSize(100, 100), QSize(100, 100), QRect(0, 0, 1, 1), 5, invalid},
        {QSize(100, 100), QSize(100, 100), QRect(0, 0, 1, 1), -1, invalid},
        {QSize(100, 100), QSize(100, 100), QRect(), 0, invalid},
        {QSize(100, 100), QSize(100, 100), QRect(99, 0, 2, 1), 0, invalid},
        {QSize(100, 100), QSize(100, 100), QRect(-1, 0, 2, 1), 0, invalid},
        {QSize(), QSize(100, 100), QRect(0, 0, 1, 1), 0, invalid},
        {QSize(100, 100), QSize(0, 100), QRect(0, 0, 1, 1), 0, invalid},
        {QSize(1000, 1000), QSize(300, 300), QRect(0, 0, 1, 1), 0, fractional},
        {QSize(1000, 1001), QSize(250, 250), QRect(0, 0, 1, 1), 0, fractional},
        {QSize(100, 100), QSize(200, 200), QRect(0, 0, 1, 1), 0, fractional},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sourceWindowError(c.raster, c.lattice, c.rect, c.margin), c.message)
            << c.raster.width() << "/" << c.lattice.width() << " margin " << c.margin;
    EXPECT_EQ(sourceWindowError(QSize(100, 100), QSize(100, 100), QRect(0, 0, 1, 1), 4), "");
}
