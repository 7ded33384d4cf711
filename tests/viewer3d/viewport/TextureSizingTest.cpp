#include "viewer3d/viewport/TextureSizing.h"

#include <gtest/gtest.h>

namespace {

using namespace Vantrel3D;

TEST(TextureSizing, ExtentFitsTheDeviceLimitAndCountsLevels)
{
    struct Case {
        QSize image;
        bool mipmapped;
        std::uint32_t limit;
        bool blit;
        QSize size;
        std::uint32_t levels;
    };
    const Case cases[] = {
        {{5000, 3000}, true, 4096, true, {4096, 2457}, 13},
        {{3000, 5000}, true, 4096, true, {2457, 4096}, 13},
        {{5000, 3000}, false, 4096, true, {4096, 2457}, 1},
        {{0, 0}, true, 4096, true, {1, 1}, 1},
        {{-3, 7}, false, 4096, true, {1, 1}, 1},
        {{1, 1}, true, 4096, true, {1, 1}, 1},
        {{1024, 512}, true, 4096, true, {1024, 512}, 11},
        {{1025, 3}, true, 4096, true, {1025, 3}, 11},
        {{8192, 1}, false, 4096, true, {4096, 1}, 1},
        // Without blits a single level, with a warning.
        {{1024, 512}, true, 4096, false, {1024, 512}, 1},
    };
    for (const Case& c : cases) {
        const TextureExtent extent = textureExtent(c.image, c.mipmapped, TextureDeviceLimits{c.limit, c.blit});
        EXPECT_EQ(extent.size, c.size) << c.image.width() << "x" << c.image.height();
        EXPECT_EQ(extent.levels, c.levels) << c.image.width() << "x" << c.image.height();
    }
}

} // namespace
