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
    const QByteArray saved = [&] {
        QFile file(cache);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_GT(std::stoi(whole), kSide * kSide / 2);

    struct Case {
        const char* name;
        bool cut; // else zeroed in place
        bool stopped;
        std::string expected;
    };
    const Case cases[] = {
        {"cut while it runs", true, false, whole},
        {"zeroed while it runs", false, false, whole},
        {"cut while it is stopped", true, true, "0 failures=some"},
        {"zeroed while it is stopped", false, true, "0 failures=some"},
    };
    const ::Vantrel::Testing::LeaseBreakTime breakTime(1);
    ::signal(SIGPIPE, SIG_IGN);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.stopped && !breakTime.isSet()) {
            std::fprintf(stderr, "skipped (the lease-break time cannot be set here): %s\n", test.name);
            continue;
        }
        {
            // Put back as it was, its time too: the source checks its own file only.
            QFile file(cache);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(saved), saved.size());
        }
        const ::Vantrel::Testing::ChildTest child = ::Vantrel::Testing::ChildTest::start(
            "GdalShapefileFeatureSourceCacheLeaseChild.DISABLED_Source",
            {std::string(kChildShapefile) + "=" + QFile::encodeName(shp).toStdString()});
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(child.readWord(), "ready " + whole);
        if (test.stopped)
            ASSERT_TRUE(child.stop());
        EXPECT_EQ(::Vantrel::Testing::changeInPlace(cache, saved.size(), test.cut), "");
        if (test.stopped)
            child.resume();
        EXPECT_TRUE(child.say("go"));
        EXPECT_EQ(child.readWord(), test.expected);
        EXPECT_EQ(child.finish(), "exited 0");
    }
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
