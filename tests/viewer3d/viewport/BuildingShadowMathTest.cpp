#include "viewer3d/viewport/BuildingShadowMath.h"

#include <gtest/gtest.h>

#include <QVector4D>

#include <cmath>

namespace {

using Vantrel3D::SceneRangePiece;

QVector3D buildingShadowMathNdc(const QMatrix4x4& matrix, const QVector3D& p)
{
    const QVector4D clip = matrix * QVector4D(p, 1.0f);
    return clip.toVector3D() / clip.w();
}

// Qt's clip correction of Vulkan windows: y flipped, depth halved.
QMatrix4x4 buildingShadowMathClipCorrection()
{
    return QMatrix4x4(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f,
                      1.0f);
}

} // namespace

TEST(BuildingShadowMathTest, MapSizeFollowsQualityOverrideAndSwitch)
{
    struct Case {
        bool enabled;
        bool highQuality;
        std::uint32_t override;
        std::uint32_t size;
    };
    for (const Case& c : {Case{true, true, 0, 4096}, Case{true, false, 0, 2048}, Case{true, true, 1024, 1024},
                          Case{false, true, 0, 1}, Case{false, false, 1024, 1}})
        EXPECT_EQ(Vantrel3D::shadowMapSize(c.enabled, c.highQuality, c.override), c.size)
            << c.enabled << c.highQuality << c.override;
}

TEST(BuildingShadowMathTest, OptionsCarrySwitchTexelBiasAndStrength)
{
    const std::array<float, 4> daylight = Vantrel3D::shadowMapOptions(true, 4096, true);
    EXPECT_EQ(daylight[0], 1.0f);
    EXPECT_FLOAT_EQ(daylight[1], 1.0f / 4096.0f);
    EXPECT_FLOAT_EQ(daylight[2], 1.8e-5f);
    EXPECT_FLOAT_EQ(daylight[3], 0.9f);
    const std::array<float, 4> night = Vantrel3D::shadowMapOptions(true, 2048, false);
    EXPECT_FLOAT_EQ(night[1], 1.0f / 2048.0f);
    EXPECT_FLOAT_EQ(night[2], 6.0e-5f);
    EXPECT_FLOAT_EQ(night[3], 0.55f);
    EXPECT_EQ(Vantrel3D::shadowMapOptions(false, 1, false)[0], 0.0f);
    EXPECT_EQ(Vantrel3D::shadowMapOptions(false, 1, false)[1], 1.0f);
}

TEST(BuildingShadowMathTest, SunMatrixHoldsTheBoxAndLooksAlongTheSun)
{
    const std::array<float, 3> low{-1.0f, 0.0f, -1.0f};
    const std::array<float, 3> high{1.0f, 0.5f, 1.0f};
    const QMatrix4x4 matrix = Vantrel3D::architecturalShadowMatrix(low, high, 2.0f, buildingShadowMathClipCorrection());
    for (int corner = 0; corner < 8; ++corner) {
        const QVector3D p((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : 0.0f, (corner & 4) ? 1.0f : -1.0f);
        const QVector3D ndc = buildingShadowMathNdc(matrix, p);
        EXPECT_GT(ndc.x(), -1.0f);
        EXPECT_LT(ndc.x(), 1.0f);
        EXPECT_GT(ndc.y(), -1.0f);
        EXPECT_LT(ndc.y(), 1.0f);
        EXPECT_GT(ndc.z(), 0.0f);
        EXPECT_LT(ndc.z(), 1.0f);
    }
    // Two points on one sun ray meet in the map; the one nearer the sun is
    // nearer in depth.
    const QVector3D sun = QVector3D(-0.5f, 1.0f, 0.4f).normalized();
    const QVector3D ground(0.2f, 0.0f, -0.1f);
    const QVector3D a = buildingShadowMathNdc(matrix, ground);
    const QVector3D b = buildingShadowMathNdc(matrix, ground + 0.5f * sun);
    EXPECT_NEAR(a.x(), b.x(), 1e-5f);
    EXPECT_NEAR(a.y(), b.y(), 1e-5f);
    EXPECT_LT(b.z(), a.z());
    // A degenerate box still gives a usable matrix.
    const QMatrix4x4 point =
        Vantrel3D::architecturalShadowMatrix({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, QMatrix4x4());
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(point.constData()[i]));
}

TEST(BuildingShadowMathTest, ContentKeyIsFnv1aFromItsSeed)
{
    Vantrel3D::ShadowContentKey empty;
    EXPECT_EQ(empty.value(), 0x14650fb0739d0383ull);
    Vantrel3D::ShadowContentKey one;
    one.addByte(true);
    EXPECT_EQ(one.value(), (0x14650fb0739d0383ull ^ 1u) * 0x100000001b3ull);

    Vantrel3D::ShadowContentKey words;
    words.addUint32(0x04030201u);
    Vantrel3D::ShadowContentKey bytes;
    const unsigned char littleEndian[4] = {1, 2, 3, 4};
    bytes.addBytes(littleEndian, 4);
    EXPECT_EQ(words.value(), bytes.value());

    Vantrel3D::ShadowContentKey a;
    a.addMatrix(QMatrix4x4());
    Vantrel3D::ShadowContentKey b;
    QMatrix4x4 moved;
    moved.translate(0.0f, 0.0f, 1e-3f);
    b.addMatrix(moved);
    EXPECT_NE(a.value(), b.value());
}

TEST(BuildingShadowMathTest, FacadeModeAndScale)
{
    struct Case {
        bool building;
        bool image;
        bool roofImagery;
        float mode;
    };
    for (const Case& c : {Case{false, true, true, 0.0f}, Case{true, false, true, 0.0f}, Case{true, true, false, 1.0f},
                          Case{true, true, true, 2.0f}})
        EXPECT_EQ(Vantrel3D::facadeMode(c.building, c.image, c.roofImagery), c.mode)
            << c.building << c.image << c.roofImagery;
    EXPECT_FLOAT_EQ(Vantrel3D::facadeScale(0.5, 10.0), 0.2f);
    EXPECT_EQ(Vantrel3D::facadeScale(0.0, 10.0), 0.0f);
    EXPECT_EQ(Vantrel3D::facadeScale(1.0, 0.0), 0.0f);
}

TEST(BuildingShadowMathTest, HighlightedRangesSplitTheDrawnRange)
{
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    struct Case {
        const char* name;
        Ranges highlighted;
        std::vector<SceneRangePiece> pieces;
    };
    const std::vector<Case> cases{
        {"none", {}, {{100, 60, false}}},
        {"inside", {{110, 12}}, {{100, 10, false}, {110, 12, true}, {122, 38, false}}},
        {"at the start", {{100, 6}}, {{100, 6, true}, {106, 54, false}}},
        {"the whole range", {{100, 60}}, {{100, 60, true}}},
        {"two in order", {{103, 3}, {130, 6}}, {{100, 3, false}, {103, 3, true}, {106, 24, false}, {130, 6, true},
                                                {136, 24, false}}},
        {"straddling the end", {{150, 30}}, {{100, 60, false}}},
        {"straddling the start", {{90, 30}}, {{100, 60, false}}},
        {"behind an earlier one", {{130, 6}, {103, 3}}, {{100, 30, false}, {130, 6, true}, {136, 24, false}}},
        {"elsewhere", {{0, 9}, {200, 9}}, {{100, 60, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vantrel3D::sceneRangePieces(100, 60, c.highlighted), c.pieces) << c.name;
    EXPECT_TRUE(Vantrel3D::sceneRangePieces(100, 0, {}).empty());
}
