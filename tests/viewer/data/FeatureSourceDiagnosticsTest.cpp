#include "viewer/data/FeatureSourceDiagnostics.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"
#include "viewer/data/SpatialIndexStateText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::FeatureSources::Diagnostics {
namespace {

using Tests::LogCapture;

class FeatureSourceDiagnosticsTest : public Formats::Tests::TemporaryFolderTest {};

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

TEST_F(FeatureSourceDiagnosticsTest, StateTexts)
{
    const struct {
        int state;
        const char* text;
    } cases[] = {
        {0, "Spatial index idle."},
        {1, "Spatial index is loading..."},
        {2, "Feature locators are preparing..."},
        {3, "Spatial index is building..."},
        {4, "Spatial index is ready."},
        {5, "Load cancelled while preparing spatial index."},
        {6, "Spatial index failed."},
        {9, "Spatial index state changed."},
        {-1, "Spatial index state changed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spatialIndexStateText(SpatialIndexPreparationState(c.state)), QString::fromUtf8(c.text)) << c.state;
}

TEST_F(FeatureSourceDiagnosticsTest, SmallFormatters)
{
    EXPECT_EQ(boolText(true), QStringLiteral("1"));
    EXPECT_EQ(boolText(false), QStringLiteral("0"));
    EXPECT_EQ(sanitizeDiagnosticField(QStringLiteral("a\tb\nc\rd;e=f")), QStringLiteral("a b c d;e=f"));
    EXPECT_EQ(extentText(Core::Shapes::GisExtent()), QStringLiteral("empty"));
    EXPECT_EQ(extentText(Core::Shapes::GisExtent(1, 2.5, -3, 4)), QStringLiteral("-3, 2.5, 1, 4"));
}

TEST_F(FeatureSourceDiagnosticsTest, OsmFileGetsHeaderOnceAndSanitizedColumns)
{
    const QString file = path(QStringLiteral("osm_source_diag.tsv"));
    appendOsmSourceDiagnostic(file, QStringLiteral("open.inspect"), 12, QStringLiteral("/data/city.osm"),
                              QStringLiteral("driver=OSM\tlayerCount=5"));
    appendOsmSourceDiagnostic(file, QStringLiteral("open\nready"), -1, QStringLiteral("/data/a\rb.osm"),
                              QStringLiteral("x=1"));

    const QStringList lines = fileLines(file);
    ASSERT_EQ(lines.size(), 4); // header, two events, and the text after the last line feed
    EXPECT_EQ(lines[0], QStringLiteral("timestamp\tevent\telapsed_ms\tpath\tfields"));
    const QStringList first = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(first.size(), 5);
    EXPECT_TRUE(first[0].endsWith(QLatin1Char('Z')));
    EXPECT_TRUE(first[0].contains(QLatin1Char('.')));
    EXPECT_EQ(first.mid(1), (QStringList{QStringLiteral("open.inspect"), QStringLiteral("12"),
                                         QStringLiteral("/data/city.osm"), QStringLiteral("driver=OSM layerCount=5")}));
    EXPECT_EQ(lines[2].split(QLatin1Char('\t')).mid(1),
              (QStringList{QStringLiteral("open ready"), QStringLiteral("-1"), QStringLiteral("/data/a b.osm"),
                           QStringLiteral("x=1")}));
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST_F(FeatureSourceDiagnosticsTest, OsmFileSitsBesideTheApplication)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(osmSourceDiagnosticFilePath(),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("osm_source_diag.tsv")));
}

TEST_F(FeatureSourceDiagnosticsTest, SourceEventsOnlyForGpxAndGtfs)
{
    const QString feed = path(QStringLiteral("feed"));
    ASSERT_TRUE(QDir().mkpath(feed));
    for (const char* table : {"stops.txt", "routes.txt", "trips.txt", "stop_times.txt"})
        ASSERT_TRUE(Formats::Tests::writeTextFile(QDir(feed).filePath(QString::fromUtf8(table)), "id\n"));

    LogCapture log;
    writeSourceDiagnostic(QStringLiteral("/data/trip.GPX"), QStringLiteral("query.start"), QStringLiteral("a=1"), 5);
    writeSourceDiagnostic(feed, QStringLiteral("open.ready"), QStringLiteral("b=2"), -1);
    writeSourceDiagnostic(QStringLiteral("/data/roads.shp"), QStringLiteral("open.ready"), QStringLiteral("c=3"), 1);

    const QStringList gpx = log.events(QStringLiteral("gpx.source"), QStringLiteral("query.start"));
    ASSERT_EQ(gpx.size(), 1);
    const QStringList columns = gpx[0].split(QLatin1Char('\t'));
    EXPECT_EQ(columns[2], QStringLiteral("warning"));
    EXPECT_EQ(columns[7], QStringLiteral("5"));
    EXPECT_TRUE(columns[8].endsWith(QStringLiteral("path=/data/trip.GPX;details=a=1")));

    EXPECT_EQ(log.events(QStringLiteral("gtfs.source"), QStringLiteral("open.ready")).size(), 1);
    for (const QString& line : log.newLines())
        EXPECT_FALSE(line.contains(QStringLiteral("roads.shp"))) << line.toStdString();
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources::Diagnostics
