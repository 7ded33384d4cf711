#include "viewer3d/models/ModelMetadataTexels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <stdexcept>

using namespace Vantrel3D;

TEST(ModelMetadataTexels, FloatsBecomeLittleEndianBitPatternsBelowTheImageArea)
{
    QImage atlas(32, 5, QImage::Format_RGBA8888);
    atlas.fill(Qt::white);
    const float values[] = {1.0f, -2.5f, 0.0f, 3.0e-39f, 123456.789f};
    writeMetadataFloats(atlas, 2, 30, values, 5);

    EXPECT_EQ(metadataTexelPosition(32, 2, 30).column, 30);
    EXPECT_EQ(metadataTexelPosition(32, 2, 30).row, 2);
    EXPECT_EQ(metadataTexelPosition(32, 2, 33).column, 1);
    EXPECT_EQ(metadataTexelPosition(32, 2, 33).row, 3);
    // 1.0f is 0x3F800000: red 0, green 0, blue 0x80, alpha 0x3F.
    const uchar* one = atlas.constScanLine(2) + 4 * 30;
    EXPECT_EQ(one[0], 0x00);
    EXPECT_EQ(one[1], 0x00);
    EXPECT_EQ(one[2], 0x80);
    EXPECT_EQ(one[3], 0x3F);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(readMetadataFloat(atlas, 2, 30 + i)),
                  std::bit_cast<std::uint32_t>(values[i]));
    EXPECT_EQ(atlas.pixelColor(29, 2), QColor(Qt::white));
    EXPECT_EQ(atlas.pixelColor(3, 3), QColor(Qt::white));
}

TEST(ModelMetadataTexels, TexelOutsideTheAtlasIsRefused)
{
    QImage atlas(32, 3, QImage::Format_RGBA8888);
    const float value = 1.0f;
    EXPECT_NO_THROW(writeMetadataFloats(atlas, 1, 63, &value, 1));
    EXPECT_THROW(writeMetadataFloats(atlas, 1, 64, &value, 1), std::out_of_range);
    EXPECT_THROW(readMetadataFloat(atlas, 3, 0), std::out_of_range);
}
