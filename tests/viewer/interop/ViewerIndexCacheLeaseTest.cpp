// A host of the viewer's C functions whose layer reads its index cache
// where it lies, while another program cuts or zeroes the cache in place:
// the window's count stays, or the layer's "readError" says why it cannot;
// the host is never killed and never shown another count unsaid. The host
// runs in a child process (this binary again), so that it can be stopped
// for longer than the kernel waits for a lease.
#include "viewer/interop/VantrelViewer.h"

#include "support/core/spatial/index/LeaseTestSupport.h"
#include "tests/viewer/data/FeatureSourceTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Vantrel::Testing::ChildTest;

const char* const kChildShapefile = "VANTREL_CACHE_LEASE_HOST_SOURCE";

QString readError(void* viewer)
{
    std::vector<wchar_t> buffer(8192);
    if (VantrelViewer_GetLayerInfoJson(viewer, 0, buffer.data(), static_cast<int>(buffer.size())) <= 0)
        return QStringLiteral("no layer");
    const QJsonObject info = QJsonDocument::fromJson(QString::fromWCharArray(buffer.data()).toUtf8()).object();
    return info.value(QStringLiteral("readError")).toString();
}

// The count in most of the layer (so that its index is searched), and what
// its "readError" says.
std::string windowAnswer(void* viewer)
{
    VantrelViewerExtent all{};
    if (!VantrelViewer_GetLayerProjectedExtent(viewer, 0, &all))
        return "no extent";
    const int count = VantrelViewer_HitTestFeatureCountInExtent(viewer, all.xMin, all.yMin,
                                                                all.xMin + (all.xMax - all.xMin) * 0.8,
                                                                all.yMin + (all.yMax - all.yMin) * 0.8);
    const QString error = readError(viewer);
    return std::to_string(count) + " readError="
        + (error.isEmpty() ? "none" : error.contains(QStringLiteral("index cache")) ? "cache changed" : "other");
}

void* openHost(const QString& shp)
{
    void* viewer = VantrelViewer_Create(200, 150);
    if (viewer != nullptr && !VantrelViewer_AddLayerFile(viewer, shp.toStdWString().c_str())) {
        VantrelViewer_Destroy(viewer);
        return nullptr;
    }
    return viewer;
}

// The host: opens the layer from its cache, answers, says "ready", waits
// for a line, answers again.
TEST(ViewerIndexCacheLeaseChild, DISABLED_Host)
{
    const char* shp = std::getenv(kChildShapefile);
    ASSERT_NE(shp, nullptr);
    void* viewer = openHost(QString::fromLocal8Bit(shp));
    ASSERT_NE(viewer, nullptr);
    std::printf("@ready %s\n", windowAnswer(viewer).c_str());
    std::fflush(stdout);
    ChildTest::readLine(STDIN_FILENO);
    std::printf("@%s\n", windowAnswer(viewer).c_str());
    std::fflush(stdout);
    VantrelViewer_Destroy(viewer);
}

TEST(ViewerIndexCacheLease, ACacheChangedUnderAHostGivesItsCountOrASaidReadError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shp = QDir(dir.path()).filePath(QStringLiteral("squares.shp"));
    const QString cache = QDir(dir.path()).filePath(QStringLiteral("squares.pgidx"));
    ASSERT_TRUE(Vantrel::Viewer::FeatureSources::Tests::writePolygonShapefile(shp, 101, 101));
    std::string whole;
    {
        void* viewer = openHost(shp);
        ASSERT_NE(viewer, nullptr);
        whole = windowAnswer(viewer);
        VantrelViewer_Destroy(viewer);
    }
    ASSERT_TRUE(QFileInfo::exists(cache));
    // Most of the squares: the index is searched.
    EXPECT_GT(std::stoi(whole), 101 * 101 / 2);
    const std::string failed = "0 readError=cache changed";
    for (const auto& replay : Vantrel::Viewer::FeatureSources::Tests::replayCacheChanges(
             cache, "ViewerIndexCacheLeaseChild.DISABLED_Host",
             std::string(kChildShapefile) + "=" + QFile::encodeName(shp).toStdString())) {
        SCOPED_TRACE(replay.name);
        EXPECT_EQ(replay.ready, "ready " + whole);
        EXPECT_EQ(replay.answer, (replay.stopped ? failed : whole) + "; exited 0");
    }
}

} // namespace
