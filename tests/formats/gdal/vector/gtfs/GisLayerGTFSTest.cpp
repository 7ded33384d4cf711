#include "formats/gdal/vector/gtfs/GisLayerGTFS.h"

#include "formats/gdal/vector/gtfs/GtfsFeedPaths.h"
#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDir>

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Vector::Gtfs::GisLayerGTFS;

class GisLayerGTFSTest : public TemporaryFolderTest {
protected:
    QString makeFeed()
    {
        const QString feed = path(QStringLiteral("city"));
        EXPECT_TRUE(QDir().mkpath(feed));
        EXPECT_TRUE(writeTextFile(QDir(feed).filePath(QStringLiteral("stops.txt")),
                                  "stop_id,stop_name,stop_lat,stop_lon\ns1,Main,45.0,10.0\n"));
        for (const char* table : {"routes.txt", "trips.txt", "stop_times.txt"})
            EXPECT_TRUE(writeTextFile(QDir(feed).filePath(QLatin1String(table)), "id\n1\n"));
        return feed;
    }
};

TEST_F(GisLayerGTFSTest, PathFunctionsAreTheFeedPathFunctions)
{
    const QString feed = makeFeed();
    for (const QString& candidate : {feed, feed + QStringLiteral("/"), path(QStringLiteral("missing.zip")),
                                     QStringLiteral("gtfs:/x")}) {
        SCOPED_TRACE(candidate.toStdString());
        EXPECT_EQ(GisLayerGTFS::isGtfsPath(candidate), Vector::Gtfs::GtfsFeedPaths::isGtfsPath(candidate));
        EXPECT_EQ(GisLayerGTFS::gdalDatasetPath(candidate), Vector::Gtfs::GtfsFeedPaths::gdalDatasetPath(candidate));
    }
    EXPECT_TRUE(GisLayerGTFS::isGtfsPath(feed));
    EXPECT_EQ(GisLayerGTFS::gdalDatasetPath(feed), QStringLiteral("GTFS:") + QDir::cleanPath(feed));
}

TEST_F(GisLayerGTFSTest, OnlyTheGtfsDriverMayListAFeed)
{
    // Debian's GDAL has no GTFS driver; the CSV driver must not answer instead.
    const QString feed = makeFeed();
    EXPECT_TRUE(GisLayerGTFS::sourceLayers(feed).isEmpty());
    EXPECT_TRUE(GisLayerGTFS::sourceLayerNames(feed).isEmpty());
    EXPECT_TRUE(GisLayerGTFS::sourceLayers(QDir(feed).filePath(QStringLiteral("stops.txt"))).isEmpty());
}

TEST_F(GisLayerGTFSTest, ConstructionReadsNothing)
{
    const GisLayerGTFS layer(path(QStringLiteral("feed.zip")));
    EXPECT_EQ(layer.name(), QStringLiteral("feed"));
    EXPECT_FALSE(layer.isOpen());
}

} // namespace
} // namespace Vantrel::Formats::Tests
