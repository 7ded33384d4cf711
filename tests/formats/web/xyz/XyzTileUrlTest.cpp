#include "XyzTileProviderTestAccess.h"

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <QStringList>

#include <climits>

#include <memory>

using Vantrel::Formats::Raster::Xyz::XyzTileProvider;
using Access = Vantrel::Formats::Raster::Xyz::XyzTileProviderTestAccess;

namespace {

struct UrlCase {
    const char* templ;
    int z, x, y;
    const char* expected;
};

TEST(XyzTileUrl, ExpandsPlaceholdersAsTable)
{
    const UrlCase cases[] = {
        {"tiles/{z}/{x}/{y}.png", 4, 9, 5, "tiles/4/9/5.png"},
        {"{x}-{x}", 4, 9, 5, "9-9"},
        {"q={q}&b={bbox}", 0, 0, 0,
         "q=&b=-20037508.34278924,-20037508.34278924,20037508.34278924,20037508.34278924"},
        {"{bbox-epsg-3857}", 1, 0, 0, "-20037508.34278924,0.00000000,0.00000000,20037508.34278924"},
        {"{bbox}", 1, 0, 0, "-20037508.34278924,0.00000000,0.00000000,20037508.34278924"},
        {"{bbox-epsg-4326}", 1, 0, 0, "-180.00000000,0.00000000,0.00000000,85.05112878"},
        {"{bbox-epsg-4326-lonlat}", 1, 0, 0, "-180.00000000,0.00000000,0.00000000,85.05112878"},
        {"{bbox-epsg-4326-latlon}", 1, 0, 0, "0.00000000,-180.00000000,85.05112878,0.00000000"},
        {"{q}", 2, 1, 2, "21"},
        {"{q}", 3, 3, 5, "213"},
        {"{s}", 0, 0, 0, "a"},
        {"{s}", 1, 0, 0, "c"},
        {"{s}", 1, 1, 0, "a"},
        {"{s}", 2, 1, 2, "b"},
        {"{Z}/{X}/{-y}/{style}/{tileMatrixSet}/{key}", 3, 1, 2, "{Z}/{X}/{-y}/{style}/{tileMatrixSet}/{key}"},
        {"plain text", 3, 1, 2, "plain text"},
        {"", 3, 1, 2, ""},
        {"{z}/{x}/{y}", 5, 40, 40, "5/40/40"},
    };
    for (const UrlCase& c : cases) {
        XyzTileProvider p(QString::fromUtf8(c.templ));
        EXPECT_EQ(p.tileUrl(c.z, c.x, c.y), QString::fromUtf8(c.expected)) << c.templ << " " << c.z << "/" << c.x << "/" << c.y;
    }
}

TEST(XyzTileUrl, TileSizePlaceholders)
{
    XyzTileProvider p(QStringLiteral("{tileSize}|{width}|{height}"));
    p.setTileSize(512);
    EXPECT_EQ(p.tileUrl(1, 0, 0), QStringLiteral("512|512|512"));
}

TEST(XyzTileUrl, StaticHelpersMatchExpansion)
{
    EXPECT_EQ(Access::quadKey(0, 0, 0), QString());
    EXPECT_EQ(Access::quadKey(-2, 0, 0), QString());
    EXPECT_EQ(Access::quadKey(3, 3, 5), QStringLiteral("213"));
    EXPECT_EQ(Access::subdomain(2, 1, 2), QStringLiteral("b"));
    // Extreme coordinates wrap in 32 bits without overflow traps.
    for (int v : {INT_MAX, INT_MIN, -1})
        EXPECT_FALSE(Access::subdomain(v, v, v).isEmpty());
}

// Zoom levels past 30 no longer fit 2^z in an int: no undefined shift, and
// quadkey digits for bits past 31 read as zero.
TEST(XyzTileUrl, ZoomAbove30IsDefined)
{
    XyzTileProvider p(QStringLiteral("{q}|{bbox}|{bbox-epsg-4326}"));
    for (int z : {31, 40}) {
        const QString url = p.tileUrl(z, 3, 5);
        const QStringList parts = url.split(u'|');
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[0].size(), z);
        // Top z-32 levels carry no bits of x and y.
        EXPECT_TRUE(parts[0].startsWith(QString(z - 32 + 1, u'0')));
        EXPECT_TRUE(parts[0].endsWith(QStringLiteral("213")));
        EXPECT_FALSE(parts[1].contains(u'e'));
    }
    EXPECT_FALSE(p.tileUrl(-3, 0, 0).isEmpty());
}

// The geographic boxes agree with GDAL's own EPSG:3857 -> EPSG:4326
// transformation of the Web Mercator box corners (what gdaltransform does).
TEST(XyzTileUrl, GeographicBoxMatchesGdalTransform)
{
    OGRSpatialReference merc;
    OGRSpatialReference geo;
    ASSERT_EQ(merc.importFromEPSG(3857), OGRERR_NONE);
    ASSERT_EQ(geo.importFromEPSG(4326), OGRERR_NONE);
    geo.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    merc.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&merc, &geo));
    ASSERT_TRUE(ct);

    XyzTileProvider p(QStringLiteral("{bbox-epsg-3857}|{bbox-epsg-4326}"));
    const int tiles[][3] = {{1, 0, 0}, {3, 5, 2}, {7, 100, 31}, {12, 2047, 1400}, {18, 140000, 90000}};
    for (const auto& t : tiles) {
        const QStringList halves = p.tileUrl(t[0], t[1], t[2]).split(u'|');
        const QStringList m = halves[0].split(u',');
        const QStringList g = halves[1].split(u',');
        ASSERT_EQ(m.size(), 4);
        ASSERT_EQ(g.size(), 4);
        double xs[2] = {m[0].toDouble(), m[2].toDouble()};
        double ys[2] = {m[1].toDouble(), m[3].toDouble()};
        ASSERT_TRUE(ct->Transform(2, xs, ys));
        EXPECT_NEAR(xs[0], g[0].toDouble(), 1e-7);
        EXPECT_NEAR(ys[0], g[1].toDouble(), 1e-7);
        EXPECT_NEAR(xs[1], g[2].toDouble(), 1e-7);
        EXPECT_NEAR(ys[1], g[3].toDouble(), 1e-7);
    }
}

} // namespace
