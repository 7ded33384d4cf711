#include "viewer/data/FeatureSourcePaths.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::FeatureSources::Paths {
namespace {

TEST(FeatureSourcePathsTest, SuffixAndNameTests)
{
    using Test = bool (*)(const QString&);
    const struct {
        const char* name;
        Test test;
        QStringList yes;
        QStringList no;
    } cases[] = {
        {"csv", isCsvDataPath, {QStringLiteral("a.csv"), QStringLiteral("/d/B.CSV")},
         {QStringLiteral("a.csvt"), QStringLiteral("csv"), QStringLiteral("a.csv/x.txt")}},
        {"gpkg", isGeoPackageDataPath, {QStringLiteral("a.gpkg"), QStringLiteral("A.GPKG")},
         {QStringLiteral("a.gpkg-wal")}},
        {"gml", isGmlDataPath, {QStringLiteral("a.gml"), QStringLiteral("a.GmL")}, {QStringLiteral("a.xml")}},
        {"gpx", isGpxDataPath, {QStringLiteral("trip.gpx"), QStringLiteral("TRIP.GPX")},
         {QStringLiteral("trip.gpx.bak")}},
        {"mapml", isMapMlDataPath, {QStringLiteral("a.mapml")}, {QStringLiteral("a.html")}},
        {"sqlite",
         isSqliteDataPath,
         {QStringLiteral("a.sqlite"), QStringLiteral("a.SQLITE3"), QStringLiteral("a.db")},
         {QStringLiteral("a.dbf"), QStringLiteral("a.sqlite2")}},
        {"osm",
         isOsmDataPath,
         {QStringLiteral("city.osm"), QStringLiteral("city.OSM.PBF"), QStringLiteral("tiles.pbf"),
          QStringLiteral("/x/y/z.Osm")},
         {QStringLiteral("city.osm.bz2"), QStringLiteral("osm"), QStringLiteral("/a.osm/b.txt")}},
        {"pmtiles",
         isPmTilesDataPath,
         {QStringLiteral("a.pmtiles"), QStringLiteral("https://h/a.PMTILES?key=1"),
          QStringLiteral("/vsicurl/a.pmtiles?x=y?z")},
         {QStringLiteral("a.pmtiles.json"), QStringLiteral("a.mbtiles"), QStringLiteral("a?b.pmtiles")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& path : c.yes)
            EXPECT_TRUE(c.test(path)) << path.toStdString();
        for (const QString& path : c.no)
            EXPECT_FALSE(c.test(path)) << path.toStdString();
    }
}

TEST(FeatureSourcePathsTest, PmTilesSuffixWithoutQueryCut)
{
    EXPECT_TRUE(endsWithPmTiles(QStringLiteral("a.PmTiles")));
    EXPECT_FALSE(endsWithPmTiles(QStringLiteral("a.pmtiles?x=1")));
    EXPECT_TRUE(isPmTilesDataPath(QStringLiteral("a.pmtiles?x=1")));
}

TEST(FeatureSourcePathsTest, SpreadsheetAndGtfsComeFromTheFormatsLibrary)
{
    EXPECT_TRUE(isSpreadsheetDataPath(QStringLiteral("book.xlsx")));
    EXPECT_FALSE(isSpreadsheetDataPath(QStringLiteral("book.csv")));
    EXPECT_FALSE(isGtfsDataPath(QStringLiteral("missing-feed.zip")));
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources::Paths
