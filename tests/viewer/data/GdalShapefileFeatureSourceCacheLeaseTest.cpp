// A source reading its index cache where it lies, while another program
// cuts or zeroes the cache in place: its window answers as before, or the
// read failure is said; it never answers otherwise unsaid. The source runs
// in a child process (this binary again), so that it can be stopped for
// longer than the kernel waits for a lease.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "support/core/spatial/index/LeaseTestSupport.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gdal_priv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Shapes::GisExtent;
using Core::Spatial::SpatialIndexType;

const char* const kChildShapefile = "VANTREL_CACHE_LEASE_SOURCE";
constexpr int kSide = 101; // 10,201 squares

std::string windowAnswer(const GdalShapefileFeatureSource& source)
{
    // Most of the squares, so that the index is searched.
    const GisExtent all = source.extent();
    GisFeatureRequest request;
    request.extent = GisExtent(all.xMin(), all.yMin(), all.xMin() + all.width() * 0.8, all.yMin() + all.height() * 0.8);
    const qsizetype ids = source.query(request).size();
    return std::to_string(ids) + " failures=" + (source.readFailure().count > 0 ? "some" : "none");
}

// The source: opens from its cache, answers its window, says "ready",
// waits for a line, answers again.
TEST(GdalShapefileFeatureSourceCacheLeaseChild, DISABLED_Source)
{
    const char* shp = std::getenv(kChildShapefile);
    ASSERT_NE(shp, nullptr);
    GDALAllRegister();
    GdalShapefileFeatureSource source(QString::fromLocal8Bit(shp), SpatialIndexType::RTree, true, {}, {}, {}, -1);
    ASSERT_TRUE(source.open());
    std::printf("@ready %s\n", windowAnswer(source).c_str());
    std::fflush(stdout);
    ::Vantrel::Testing::ChildTest::readLine(STDIN_FILENO);
    std::printf("@%s\n", windowAnswer(source).c_str());
    std::fflush(stdout);
}

TEST(GdalShapefileFeatureSourceCacheLeaseTest, ACacheChangedUnderTheSourceGivesItsAnswerOrASaidFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shp = QDir(dir.path()).filePath(QStringLiteral("squares.shp"));
    const QString cache = QDir(dir.path()).filePath(QStringLiteral("squares.pgidx"));
    ASSERT_TRUE(Tests::writePolygonShapefile(shp, kSide, kSide));
    std::string whole;
    {
        GdalShapefileFeatureSource writer(shp, SpatialIndexType::RTree, true, {}, {}, {}, -1);
        ASSERT_TRUE(writer.open());
        whole = windowAnswer(writer);
    }
    ASSERT_TRUE(QFileInfo::exists(cache));
    // Most of the squares: the index is searched.
    EXPECT_GT(std::stoi(whole), kSide * kSide / 2);
    const std::string failed = "0 failures=some";
    for (const auto& replay : Tests::replayCacheChanges(
             cache, "GdalShapefileFeatureSourceCacheLeaseChild.DISABLED_Source",
             std::string(kChildShapefile) + "=" + QFile::encodeName(shp).toStdString())) {
        SCOPED_TRACE(replay.name);
        EXPECT_EQ(replay.ready, "ready " + whole);
        EXPECT_EQ(replay.answer, (replay.stopped ? failed : whole) + "; exited 0");
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
