#include "globe/tiles/GlobeWebImageryReaders.h"

#include "support/viewer3d/imagery/ImageryTestServer.h"
#include "viewer3d/imagery/WmtsCapabilities.h"
#include "viewer3d/tiles/NetworkTiles.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

using ImageryTest::failureOf;

QString globeWebReadersLimits(int from, int to)
{
    QString text = QStringLiteral("<TileMatrixSetLimits>");
    for (int z = from; z <= to; ++z) {
        text += QStringLiteral("<TileMatrixLimits><TileMatrix>%1</TileMatrix><MinTileRow>0</MinTileRow>"
                               "<MaxTileRow>%2</MaxTileRow><MinTileCol>0</MinTileCol><MaxTileCol>%2</MaxTileCol>"
                               "</TileMatrixLimits>")
                    .arg(ImageryTest::matrixId(z))
                    .arg((1 << z) - 1);
    }
    return text + QStringLiteral("</TileMatrixSetLimits>");
}

QImage globeWebReadersImage(const DecodedTile& tile)
{
    QImage image(256, 256, QImage::Format_RGBA8888);
    for (int row = 0; row < 256; ++row)
        std::memcpy(image.scanLine(row), tile.bytes.data() + std::size_t(row) * 1024, 1024);
    return image;
}

class GlobeWebImageryReadersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cache.isValid()); }

    // A service with levels 0 to 12, limits covering each level whole.
    Vantrel3D::WmtsImagery wmts()
    {
        ImageryTest::WmtsDocument document;
        document.href = m_server.url(QStringLiteral("/wmts")).toString();
        document.zooms.clear();
        for (int z = 0; z <= 12; ++z)
            document.zooms << z;
        document.linkExtra = globeWebReadersLimits(0, 12);
        return Vantrel3D::resolveWmtsCapabilities(document.xml(), ImageryTest::wmtsSource(document.href));
    }

    DecodedTile read(const TileReader& reader, TileKey key, bool cancelled = false)
    {
        const std::atomic<bool> flag{cancelled};
        return reader(key, flag);
    }

    static QImage drawn(int z, int x, int y)
    {
        return ImageryTest::drawTile(QStringLiteral("%1/%2/%3").arg(ImageryTest::matrixId(z)).arg(x).arg(y))
            .convertToFormat(QImage::Format_RGBA8888);
    }

    QTemporaryDir m_cache;
    ImageryTest::ImageryServer m_server;
};

} // namespace

TEST_F(GlobeWebImageryReadersTest, WmtsRefusesKeysOutsideThePyramid)
{
    const TileReader reader = Vantrel3D::globeWmtsReader(wmts(), m_cache.path());
    const int before = m_server.requests();
    for (const TileKey key : {TileKey{25, 0, 0}, TileKey{3, 8, 0}, TileKey{3, 0, 8}, TileKey{-1, 0, 0},
                              TileKey{3, -1, 0}}) {
        EXPECT_EQ(failureOf([&] { (void)read(reader, key); }), "Invalid globe tile key");
    }
    EXPECT_EQ(failureOf([&] { (void)read(reader, TileKey{3, 1, 1}, true); }), "WMTS imagery cancelled");
    EXPECT_EQ(m_server.requests(), before);
}

TEST_F(GlobeWebImageryReadersTest, WmtsServesItsOwnLevelsAsTheyAre)
{
    const TileReader reader = Vantrel3D::globeWmtsReader(wmts(), m_cache.path());
    const DecodedTile tile = read(reader, TileKey{3, 5, 2});
    EXPECT_EQ(tile.key, (TileKey{3, 5, 2}));
    EXPECT_EQ(globeWebReadersImage(tile), drawn(3, 5, 2));
}

// Past the deepest level the tile is the enlarged square of its level-12 ancestor.
TEST_F(GlobeWebImageryReadersTest, WmtsEnlargesTheDeepestTile)
{
    const TileReader reader = Vantrel3D::globeWmtsReader(wmts(), m_cache.path());
    const TileKey key{14, 4 * 1234 + 3, 4 * 567 + 1};
    const int before = m_server.requests();
    const DecodedTile tile = read(reader, key);
    EXPECT_EQ(m_server.requests(), before + 1);
    ASSERT_EQ(tile.bytes.size(), 262144u);
    QImage expected(256, 256, QImage::Format_RGBA8888);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, 256, 256), drawn(12, 1234, 567), QRectF(64 * 3, 64 * 1, 64, 64));
    }
    EXPECT_EQ(globeWebReadersImage(tile), expected);
}

// Ten levels past the deepest one the square is a quarter of a source pixel:
// the tile shows that pixel's colour.
TEST_F(GlobeWebImageryReadersTest, WmtsSubPixelSquareShowsItsSourcePixel)
{
    const TileReader reader = Vantrel3D::globeWmtsReader(wmts(), m_cache.path());
    const QImage source = drawn(12, 100, 200);
    // A source pixel whose neighbours share its colour: the tile is uniform.
    const int px = 6;
    const int py = 6;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            ASSERT_EQ(source.pixel(px + dx, py + dy), source.pixel(px, py));
    const TileKey key{22, 100 * 1024 + 4 * px + 1, 200 * 1024 + 4 * py + 2};
    const DecodedTile tile = read(reader, key);
    const QRgb want = source.pixel(px, py);
    const QImage image = globeWebReadersImage(tile);
    for (int y = 0; y < 256; y += 15)
        for (int x = 0; x < 256; x += 15)
            ASSERT_EQ(image.pixel(x, y), want) << x << ", " << y;
}

TEST_F(GlobeWebImageryReadersTest, WmtsWithoutACoveringLevelIsTransparentWithoutARequest)
{
    Vantrel3D::WmtsImagery settings = wmts();
    settings.matrices.remove(0);
    for (auto& matrix : settings.matrices)
        matrix.minTileCol = matrix.maxTileCol = 0;
    const TileReader reader = Vantrel3D::globeWmtsReader(settings, m_cache.path());
    const int before = m_server.requests();
    const TileKey key{12, 4095, 7};
    const DecodedTile tile = read(reader, key);
    EXPECT_EQ(tile.key, key);
    ASSERT_EQ(tile.bytes.size(), 262144u);
    EXPECT_TRUE(std::all_of(tile.bytes.begin(), tile.bytes.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(m_server.requests(), before);
}

TEST_F(GlobeWebImageryReadersTest, WmsTileIsTheLoadedImage)
{
    const Vantrel3D::WmsImagery settings = ImageryTest::wmsSource(m_server.url(QStringLiteral("/wms")).toString());
    const TileReader reader = Vantrel3D::globeWmsReader(settings, m_cache.path());
    const TileKey key{5, 17, 11};
    const DecodedTile tile = read(reader, key);
    EXPECT_EQ(tile.key, key);
    Vantrel3D::NetworkTiles fetcher(15000, false, m_cache.path());
    const std::atomic<bool> cancelled{false};
    const QImage loaded = settings.load(fetcher, 5, 17, 11, cancelled);
    ASSERT_EQ(loaded.format(), QImage::Format_RGBA8888);
    for (int row = 0; row < 256; ++row)
        ASSERT_EQ(std::memcmp(tile.bytes.data() + std::size_t(row) * 1024, loaded.constScanLine(row), 1024), 0) << row;

    // Settings that cannot build a request are refused at construction.
    Vantrel3D::WmsImagery broken = settings;
    broken.layer.clear();
    EXPECT_FALSE(failureOf([&] { (void)Vantrel3D::globeWmsReader(broken, m_cache.path()); }).empty());
}
