#include "formats/gdal/vector/gtfs/GtfsFeedPaths.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_string.h>

#include <gtest/gtest.h>

using Vantrel::Formats::Tests::TemporaryFolderTest;
using Vantrel::Formats::Tests::writeTextFile;
using Vantrel::Formats::Vector::Gtfs::GtfsFeedPaths;

namespace {

class GtfsFeedPathsTest : public TemporaryFolderTest {
protected:
    // A real zip archive with the given members (stored, not compressed).
    bool makeZip(const QString& file, const QList<QPair<QByteArray, QByteArray>>& members)
    {
        char** options = CSLSetNameValue(nullptr, "COMPRESSED", "NO");
        void* zip = CPLCreateZip(file.toUtf8().constData(), nullptr);
        if (zip == nullptr) {
            CSLDestroy(options);
            return false;
        }
        bool ok = true;
        for (const auto& member : members) {
            ok = ok && CPLCreateFileInZip(zip, member.first.constData(), options) == CE_None
                && CPLWriteFileInZip(zip, member.second.constData(), static_cast<int>(member.second.size())) == CE_None
                && CPLCloseFileInZip(zip) == CE_None;
        }
        CSLDestroy(options);
        return CPLCloseZip(zip) == CE_None && ok;
    }

};

} // namespace

TEST_F(GtfsFeedPathsTest, FoldersNeedAllFourTables)
{
    const QString feed = path(QStringLiteral("city"));
    ASSERT_TRUE(QDir().mkpath(feed));
    for (const char* name : {"stops.txt", "routes.txt", "trips.txt"})
        ASSERT_TRUE(writeTextFile(QDir(feed).filePath(QLatin1String(name)), "id\n"));
    EXPECT_FALSE(GtfsFeedPaths::isGtfsPath(feed));
    // Not a feed, but a folder still maps to the prefixed form.
    EXPECT_EQ(GtfsFeedPaths::gdalDatasetPath(feed), QStringLiteral("GTFS:%1").arg(QDir::cleanPath(feed)));

    ASSERT_TRUE(writeTextFile(QDir(feed).filePath(QStringLiteral("stop_times.txt")), "id\n"));
    EXPECT_TRUE(GtfsFeedPaths::isGtfsPath(feed));
    EXPECT_TRUE(GtfsFeedPaths::isGtfsPath(feed + QStringLiteral("/")));
    EXPECT_EQ(GtfsFeedPaths::gdalDatasetPath(feed + QStringLiteral("/")),
              QStringLiteral("GTFS:%1").arg(QDir::cleanPath(feed)));
    EXPECT_EQ(GtfsFeedPaths::gdalDatasetPath(feed + QStringLiteral("/./")),
              QStringLiteral("GTFS:%1").arg(QDir::cleanPath(feed)));
}

TEST_F(GtfsFeedPathsTest, ZipArchivesAreRecognisedByTheirMemberNames)
{
    const QString upper = path(QStringLiteral("city.ZIP"));
    ASSERT_TRUE(makeZip(upper, {{"STOPS.TXT", "a"}, {"Routes.txt", "b"}, {"feed/trips.txt", "c"},
                                {"stop_times.txt", "d"}}));
    EXPECT_TRUE(GtfsFeedPaths::isGtfsPath(upper));
    EXPECT_EQ(GtfsFeedPaths::gdalDatasetPath(upper), upper);

    // The central directory at the end of a large archive lists the tables.
    QByteArray filler(5 * 1024 * 1024, '\0');
    for (int i = 0; i < filler.size(); ++i)
        filler[i] = static_cast<char>((static_cast<qint64>(i) * 7919) % 251);
    const QString large = path(QStringLiteral("large.zip"));
    ASSERT_TRUE(makeZip(large, {{"shapes.txt", filler}, {"stops.txt", "a"}, {"routes.txt", "b"}, {"trips.txt", "c"},
                                {"stop_times.txt", "d"}}));
    EXPECT_TRUE(GtfsFeedPaths::isGtfsPath(large));

    const QString partial = path(QStringLiteral("partial.zip"));
    ASSERT_TRUE(makeZip(partial, {{"stops.txt", "a"}, {"routes.txt", "b"}, {"trips.txt", "c"}}));
    EXPECT_FALSE(GtfsFeedPaths::isGtfsPath(partial));
}

TEST_F(GtfsFeedPathsTest, OtherPathsAreNoFeeds)
{
    const QString empty = path(QStringLiteral("empty.zip"));
    ASSERT_TRUE(writeTextFile(empty, ""));
    const QString named = path(QStringLiteral("city.gtfs"));
    ASSERT_TRUE(writeTextFile(named, "stops.txt routes.txt trips.txt stop_times.txt"));
    const QString prefixed = QStringLiteral("gtfs:") + path(QStringLiteral("x"));
    for (const QString& candidate : {empty, named, prefixed, path(QStringLiteral("missing.zip")), QString()})
        EXPECT_FALSE(GtfsFeedPaths::isGtfsPath(candidate)) << candidate.toStdString();
    EXPECT_EQ(GtfsFeedPaths::gdalDatasetPath(prefixed), prefixed);
    EXPECT_EQ(GtfsFeedPaths::gdalDatasetPath(named), named);
}
