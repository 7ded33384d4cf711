#include "globe/renderer/TileIntake.h"

#include "TerrariumTestTile.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Vantrel3D::GlobeRuntime::Testing::terrariumTestTile;
using Key = Vantrel3D::GlobeRuntime::TileKey;
using Tile = Vantrel3D::GlobeRuntime::DecodedTile;
using Pixel = std::array<std::uint8_t, 4>;

Tile solid(Key key, Pixel pixel, int size = kTilePixels)
{
    Tile tile{key, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
    for (std::size_t i = 0; i < tile.bytes.size(); i += 4) {
        std::copy(pixel.begin(), pixel.end(), tile.bytes.begin() + std::ptrdiff_t(i));
    }
    return tile;
}

Pixel pixelAt(const Tile& tile, std::size_t index = 0)
{
    return {tile.bytes[index * 4], tile.bytes[index * 4 + 1], tile.bytes[index * 4 + 2], tile.bytes[index * 4 + 3]};
}

double heightAt(const Tile& tile, std::size_t index = 0)
{
    return terrariumHeight(tile.bytes[index * 4], tile.bytes[index * 4 + 1], tile.bytes[index * 4 + 2]);
}

Tile elevation(Key key, double height, std::uint8_t alpha = 255)
{
    Tile tile{key, terrariumTestTile([height](int, int) { return height; })};
    for (std::size_t i = 3; i < tile.bytes.size(); i += 4) {
        tile.bytes[i] = alpha;
    }
    return tile;
}

// Records what reaches the upload; refuses the keys in `refused`.
struct Uploads {
    std::vector<Tile> tiles;
    std::vector<Key> refused;
    TileIntake::Upload upload()
    {
        return [this](Tile& tile) {
            if (std::find(refused.begin(), refused.end(), tile.key) != refused.end()) {
                return false;
            }
            tiles.push_back(tile);
            return true;
        };
    }
};

TEST(TileIntakeTest, CompositeIsSourceOverRoundedHalfAwayFromZero)
{
    struct Case {
        Pixel overlay;
        Pixel base;
        Pixel expected;
    };
    const Case cases[] = {
        {{10, 20, 30, 0}, {1, 2, 3, 200}, {1, 2, 3, 200}},           // transparent overlay keeps the base
        {{10, 20, 30, 255}, {255, 255, 255, 255}, {10, 20, 30, 255}}, // opaque overlay replaces it
        {{255, 0, 0, 128}, {255, 255, 255, 255}, {255, 127, 127, 255}},
        {{0, 0, 255, 128}, {0, 0, 0, 0}, {0, 0, 255, 128}}, // over nothing
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},         // a = 0: the pixel stays
    };
    for (const Case& c : cases) {
        const Tile r = TileIntake::composite(solid({3, 1, 2}, c.overlay), solid({3, 1, 2}, c.base));
        EXPECT_EQ(pixelAt(r, 0), c.expected);
        EXPECT_EQ(pixelAt(r, 65535), c.expected);
        EXPECT_EQ(r.key, (Key{3, 1, 2}));
    }
    // A base without pixels counts as transparent.
    const Tile r = TileIntake::composite(solid({1, 0, 0}, {9, 8, 7, 255}), Tile{{1, 0, 0}, {}});
    ASSERT_EQ(r.bytes.size(), kTileBytes);
    EXPECT_EQ(pixelAt(r, 100), (Pixel{9, 8, 7, 255}));
}

TEST(TileIntakeTest, CompositeIsExactForEveryPairOfAlphas)
{
    // Pixel oa·256 + ta pairs every overlay alpha with every base alpha; the
    // colours vary along the tile. Expected: the exact source-over quotient,
    // halves up, worked out in whole numbers.
    Tile overlay{{2, 1, 1}, std::vector<std::uint8_t>(kTileBytes)};
    Tile base{{2, 1, 1}, std::vector<std::uint8_t>(kTileBytes)};
    for (std::size_t p = 0; p < kTileBytes / 4; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            overlay.bytes[4 * p + c] = std::uint8_t((p * (7 + 4 * c) + c) % 256);
            base.bytes[4 * p + c] = std::uint8_t((p * (11 + 2 * c) + 5 * c) % 256);
        }
        overlay.bytes[4 * p + 3] = std::uint8_t(p / 256);
        base.bytes[4 * p + 3] = std::uint8_t(p % 256);
    }
    const Tile r = TileIntake::composite(overlay, base);
    int wrong = 0;
    for (std::size_t p = 0; p < kTileBytes / 4; ++p) {
        const std::uint64_t oa = overlay.bytes[4 * p + 3];
        const std::uint64_t under = base.bytes[4 * p + 3] * (255 - oa);
        const std::uint64_t d = oa * 255 + under;
        for (std::size_t c = 0; c < 4; ++c) {
            std::uint64_t expected = base.bytes[4 * p + c];
            if (oa != 0 && c < 3) {
                const std::uint64_t n = base.bytes[4 * p + c] * under + overlay.bytes[4 * p + c] * oa * 255;
                expected = (2 * n + d) / (2 * d);
            } else if (oa != 0) {
                expected = (2 * d + 255) / 510;
            }
            wrong += r.bytes[4 * p + c] == expected ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TileIntakeTest, CompositeOfALargerOverlayStaysInsideTheResult)
{
    const Tile r = TileIntake::composite(solid({1, 0, 0}, {9, 8, 7, 255}, 512), solid({1, 0, 0}, {0, 0, 0, 255}));
    ASSERT_EQ(r.bytes.size(), kTileBytes);
    EXPECT_EQ(pixelAt(r, 65535), (Pixel{9, 8, 7, 255}));
}

TEST(TileIntakeTest, BlendDemMarksOriginAndWeightsHeights)
{
    const Key key{5, 3, 4};
    // Base only: valid samples 128, missing ones stay 0.
    Tile base = elevation(key, 100.0);
    base.bytes[3] = 0;
    const Tile onlyBase = TileIntake::blendDem(Tile{key, {}}, base);
    EXPECT_EQ(onlyBase.bytes[3], 0);
    EXPECT_EQ(onlyBase.bytes[7], 128);
    EXPECT_DOUBLE_EQ(heightAt(onlyBase, 1), 100.0);

    // Opaque DEM gives its height; half alpha (128/255) the weighted mean.
    const Tile opaque = TileIntake::blendDem(elevation(key, 500.0), elevation(key, 100.0));
    EXPECT_EQ(opaque.bytes[3], 255);
    EXPECT_DOUBLE_EQ(heightAt(opaque), 500.0);
    const Tile half = TileIntake::blendDem(elevation(key, 500.0, 128), elevation(key, 100.0));
    const double w = 128.0 / 255.0;
    EXPECT_NEAR(heightAt(half), 100.0 * (1.0 - w) + 500.0 * w, 1.0 / 256.0);
    EXPECT_EQ(half.bytes[3], 255);
    // Over no base sample the DEM height is taken as it is.
    const Tile alone = TileIntake::blendDem(elevation(key, -20.5, 128), Tile{key, {}});
    EXPECT_DOUBLE_EQ(heightAt(alone), -20.5);
    EXPECT_EQ(alone.bytes[3], 255);
}

TEST(TileIntakeTest, DuplicatesKeepTheLastOfAKeyInOrder)
{
    std::vector<Tile> tiles{{{1, 0, 0}, {1}}, {{1, 1, 0}, {2}}, {{1, 0, 0}, {3}}, {{1, 0, 1}, {4}}};
    TileIntake::removeDuplicates(tiles);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].key, (Key{1, 1, 0}));
    EXPECT_EQ(tiles[1].bytes, std::vector<std::uint8_t>{3});
    EXPECT_EQ(tiles[2].key, (Key{1, 0, 1}));
}

TEST(TileIntakeTest, TwelveColourUploadsPerFrameTheRestFirstInTheNext)
{
    TileIntake intake;
    Uploads uploads;
    TileIntake::Drained drained;
    for (int i = 0; i < 20; ++i) {
        drained.http.push_back(solid({5, i, 0}, {1, 2, 3, 255}));
    }
    EXPECT_EQ(intake.takeColour(std::move(drained), uploads.upload()), 20u);
    EXPECT_EQ(uploads.tiles.size(), 12u);
    EXPECT_EQ(intake.pendingColour.size(), 8u);

    TileIntake::Drained next;
    next.http.push_back(solid({6, 0, 0}, {1, 2, 3, 255}));
    uploads.tiles.clear();
    EXPECT_EQ(intake.takeColour(std::move(next), uploads.upload()), 9u);
    ASSERT_EQ(uploads.tiles.size(), 9u);
    EXPECT_EQ(uploads.tiles.front().key, (Key{5, 12, 0}));
    EXPECT_EQ(uploads.tiles.back().key, (Key{6, 0, 0}));
    EXPECT_TRUE(intake.pendingColour.empty());
}

TEST(TileIntakeTest, RefusedUploadsCostNoBudget)
{
    TileIntake intake;
    Uploads uploads;
    TileIntake::Drained drained;
    for (int i = 0; i < 14; ++i) {
        drained.http.push_back(solid({5, i, 0}, {1, 2, 3, 255}));
    }
    uploads.refused = {Key{5, 0, 0}, Key{5, 1, 0}};
    intake.takeColour(std::move(drained), uploads.upload());
    EXPECT_EQ(uploads.tiles.size(), 12u);
    EXPECT_TRUE(intake.pendingColour.empty());
}

TEST(TileIntakeTest, OverlayCompositeReplacesTheBasemapTileOfItsKey)
{
    const Key key{4, 2, 2};
    TileIntake intake;
    intake.overlayRequested.insert(key);
    Uploads uploads;
    TileIntake::Drained drained;
    drained.overlayInstalled = true;
    drained.http.push_back(solid(key, {255, 255, 255, 255}));
    drained.overlay.push_back(solid(key, {255, 0, 0, 128}));
    drained.overlay.push_back(solid({4, 0, 0}, {255, 0, 0, 255})); // never requested
    EXPECT_EQ(intake.takeColour(std::move(drained), uploads.upload()), 1u);
    ASSERT_EQ(uploads.tiles.size(), 1u);
    EXPECT_EQ(pixelAt(uploads.tiles[0]), (Pixel{255, 127, 127, 255}));
    EXPECT_EQ(pixelAt(intake.rawBasemapTiles.at(key)), (Pixel{255, 255, 255, 255}));
    EXPECT_FALSE(intake.overlayTiles.contains(Key{4, 0, 0}));
}

TEST(TileIntakeTest, ALateBasemapTileGetsTheStoredOverlay)
{
    const Key key{4, 1, 1};
    TileIntake intake;
    intake.overlayRequested.insert(key);
    Uploads uploads;
    TileIntake::Drained first;
    first.overlayInstalled = true;
    first.overlay.push_back(solid(key, {0, 0, 255, 255}));
    EXPECT_EQ(intake.takeColour(std::move(first), uploads.upload()), 0u);
    EXPECT_TRUE(intake.overlayTiles.contains(key));

    TileIntake::Drained late;
    late.overlayInstalled = true;
    late.localSet = true;
    late.local.push_back(solid(key, {255, 255, 255, 255}));
    intake.takeColour(std::move(late), uploads.upload());
    ASSERT_EQ(uploads.tiles.size(), 1u);
    EXPECT_EQ(pixelAt(uploads.tiles[0]), (Pixel{0, 0, 255, 255}));
}

TEST(TileIntakeTest, OverlayTilesOfAnotherSizeAreDroppedBeforeBlending)
{
    const Key key{4, 2, 2};
    TileIntake intake;
    intake.overlayRequested.insert(key);
    intake.demRequested.insert(key);
    Uploads uploads;
    TileIntake::Drained colour;
    colour.overlayInstalled = true;
    colour.http.push_back(solid(key, {255, 255, 255, 255}));
    colour.overlay.push_back(solid(key, {255, 0, 0, 255}, 512));
    intake.takeColour(std::move(colour), uploads.upload());
    ASSERT_EQ(uploads.tiles.size(), 1u);
    EXPECT_EQ(pixelAt(uploads.tiles[0]), (Pixel{255, 255, 255, 255}));
    EXPECT_FALSE(intake.overlayTiles.contains(key));

    TileIntake::Drained heights;
    heights.overlayInstalled = true;
    heights.overlay.push_back(elevation(key, 10.0));
    heights.overlay.back().bytes.resize(kTileBytes * 4);
    EXPECT_EQ(intake.takeElevation(std::move(heights), uploads.upload()), 0u);
    EXPECT_FALSE(intake.demTiles.contains(key));
    EXPECT_EQ(intake.droppedWrongSize, 2u);
}

TEST(TileIntakeTest, ElevationTilesOfAnotherSizeAreDroppedAndNamed)
{
    TileIntake intake;
    Uploads uploads;
    TileIntake::Drained drained;
    drained.localSet = true;
    drained.http.push_back(solid({7, 1, 1}, {128, 0, 0, 255}, 128));
    drained.local.push_back(elevation({7, 2, 2}, 5.0));
    EXPECT_EQ(intake.takeElevation(std::move(drained), uploads.upload()), 1u);
    ASSERT_EQ(uploads.tiles.size(), 1u);
    EXPECT_EQ(uploads.tiles[0].key, (Key{7, 2, 2}));
    EXPECT_EQ(intake.droppedElevationKeys, std::vector<Key>{Key({7, 1, 1})});
    EXPECT_EQ(intake.droppedWrongSize, 1u);
}

TEST(TileIntakeTest, DemOverlayBlendsHttpElevationAndDropsUnrequestedTiles)
{
    const Key key{8, 5, 5};
    TileIntake intake;
    intake.demRequested.insert(key);
    Uploads uploads;
    // Without overlay data every valid HTTP sample is marked base-only.
    TileIntake::Drained first;
    first.overlayInstalled = true;
    first.http.push_back(elevation(key, 100.0));
    first.overlay.push_back(elevation({8, 0, 0}, 900.0)); // not requested
    EXPECT_EQ(intake.takeElevation(std::move(first), uploads.upload()), 1u);
    ASSERT_EQ(uploads.tiles.size(), 1u);
    EXPECT_EQ(uploads.tiles[0].bytes[3], 128);
    EXPECT_FALSE(intake.demTiles.contains(Key{8, 0, 0}));

    // The DEM tile arrives later and is blended over the kept raw tile.
    TileIntake::Drained second;
    second.overlayInstalled = true;
    second.overlay.push_back(elevation(key, 300.0));
    intake.takeElevation(std::move(second), uploads.upload());
    ASSERT_EQ(uploads.tiles.size(), 2u);
    EXPECT_DOUBLE_EQ(heightAt(uploads.tiles[1]), 300.0);
    EXPECT_EQ(uploads.tiles[1].bytes[3], 255);
    EXPECT_EQ(heightAt(intake.rawElevationTiles.at(key)), 100.0);
}

TEST(TileIntakeTest, SixteenElevationUploadsPerFrame)
{
    TileIntake intake;
    Uploads uploads;
    TileIntake::Drained drained;
    for (int i = 0; i < 20; ++i) {
        drained.http.push_back(elevation({9, i, 0}, 1.0));
    }
    EXPECT_EQ(intake.takeElevation(std::move(drained), uploads.upload()), 20u);
    EXPECT_EQ(uploads.tiles.size(), 16u);
    EXPECT_EQ(intake.pendingElevation.size(), 4u);
}

TEST(TileIntakeTest, ForgettingAKeyEmptiesItsOverlayEntries)
{
    const Key key{3, 0, 0};
    TileIntake intake;
    intake.rawBasemapTiles[key];
    intake.overlayTiles[key];
    intake.overlayRequested.insert(key);
    intake.rawElevationTiles[key];
    intake.demTiles[key];
    intake.demRequested.insert(key);
    intake.elevationHttpRequested.insert(key);
    intake.forgetColour(key);
    EXPECT_TRUE(intake.rawBasemapTiles.empty() && intake.overlayTiles.empty() && intake.overlayRequested.empty());
    EXPECT_FALSE(intake.demTiles.empty());
    intake.forgetElevation(key);
    EXPECT_TRUE(intake.rawElevationTiles.empty() && intake.demTiles.empty() && intake.demRequested.empty()
        && intake.elevationHttpRequested.empty());
}

} // namespace
