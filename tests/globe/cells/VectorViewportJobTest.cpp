// The viewport query job: one query at a time on the global pool, results
// on the event loop with the cancel state of their own request, failures as
// error texts, and a job that goes away while its query runs.

#include "globe/cells/VectorViewportJob.h"

#include "globe/vector/VectorSourceSession.h"

#include "CellStreamTestSupport.h"
#include "ViewportTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <optional>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {
namespace {

using CellStreamTestSupport::waitFor;
using Seam = VectorViewportJobTestSeam;

// Restores the built-in import however the test ends.
struct SeamGuard {
    explicit SeamGuard(Seam::Import import) { Seam::setImport(std::move(import)); }
    ~SeamGuard() { Seam::setImport({}); }
};

class VectorViewportJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CellStreamTestSupport::openLargePoints(s_points); }
    static void TearDownTestSuite()
    {
        if (s_points.dataset != nullptr) {
            GDALClose(s_points.dataset);
            s_points.dataset = nullptr;
        }
    }

    static VectorViewportJob::Input input(const QString& viewKey)
    {
        VectorViewportJob::Input in;
        in.path = s_points.path;
        in.viewKey = viewKey;
        in.settings = ViewportTestSupport::overviewQuery(
            QJsonObject{{QStringLiteral("autoViewport"), true}}, ViewportTestSupport::regionAround(s_points, 0.02), 0);
        in.session = std::make_shared<VectorSourceSession>(nullptr);
        return in;
    }

    static inline CellStreamTestSupport::LargePoints s_points;
};

TEST_F(VectorViewportJobTest, OneQueryAtATimeAndCancelReachesItsResult)
{
    std::atomic<bool> release{false};
    std::atomic<int> imports{0};
    const SeamGuard seam([&](const VectorViewportJob::Input& in, const std::atomic<bool>& cancel, const auto&) {
        ++imports;
        while (!cancel.load() && !release.load()) {
            QThread::msleep(1);
        }
        VectorImportResult held;
        held.name = in.viewKey;
        return held;
    });

    VectorViewportJob job;
    std::vector<VectorViewportJob::Result> results;
    job.callback = [&](VectorViewportJob::Result result) { results.push_back(std::move(result)); };
    EXPECT_FALSE(job.busy());
    job.cancel(); // nothing runs: no effect on the next request

    VectorViewportJob::Input first = input(QStringLiteral("a"));
    const auto session = first.session;
    ASSERT_TRUE(job.request(std::move(first)));
    EXPECT_TRUE(job.busy());
    ASSERT_TRUE(waitFor([&] { return imports.load() == 1; }));
    EXPECT_FALSE(job.request(input(QStringLiteral("b"))));
    EXPECT_TRUE(job.busy());
    job.cancel();
    ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
    EXPECT_FALSE(job.busy());
    EXPECT_EQ(imports.load(), 1);
    EXPECT_TRUE(results[0].cancelled);
    EXPECT_EQ(results[0].viewKey, QStringLiteral("a"));
    EXPECT_EQ(results[0].import.name, QStringLiteral("a"));
    EXPECT_EQ(results[0].session, session);

    // The next request gets a fresh flag.
    release = true;
    ASSERT_TRUE(job.request(input(QStringLiteral("c"))));
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    EXPECT_FALSE(results[1].cancelled);
    EXPECT_EQ(results[1].viewKey, QStringLiteral("c"));
    EXPECT_FALSE(job.busy());

    // A shut-down job takes nothing more.
    job.shutdown();
    EXPECT_FALSE(job.request(input(QStringLiteral("d"))));
    EXPECT_FALSE(job.busy());
    waitFor([] { return false; }, 50);
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(VectorViewportJobTest, ImportFailuresBecomeTheResultsErrorText)
{
    struct Case {
        const char* name;
        void (*fail)();
        QString error;
    };
    const Case cases[] = {
        {"standard", [] { throw std::runtime_error("Overview source vanished."); },
            QStringLiteral("Overview source vanished.")},
        {"non-standard", [] { throw 42; }, QStringLiteral("Unexpected viewport query failure.")},
    };
    for (const Case& c : cases) {
        const SeamGuard seam([&](const auto&, const auto&, const auto&) -> VectorImportResult {
            c.fail();
            return {};
        });
        VectorViewportJob job;
        std::optional<VectorViewportJob::Result> result;
        job.callback = [&](VectorViewportJob::Result r) { result = std::move(r); };
        ASSERT_TRUE(job.request(input(QStringLiteral("v"))));
        ASSERT_TRUE(waitFor([&] { return result.has_value(); })) << c.name;
        EXPECT_EQ(result->import.error, c.error) << c.name;
        EXPECT_FALSE(result->cancelled) << c.name;
        EXPECT_EQ(result->viewKey, QStringLiteral("v")) << c.name;
    }
}

TEST_F(VectorViewportJobTest, ARealOverviewPageComesBackOnTheEventLoop)
{
    VectorViewportJob job;
    std::optional<VectorViewportJob::Result> result;
    job.callback = [&](VectorViewportJob::Result r) { result = std::move(r); };
    VectorViewportJob::Input in = input(QStringLiteral("v"));
    in.session.reset(); // the import opens the source itself
    std::atomic<int> progress{0};
    in.progress = [&](const QString&, int, int) { ++progress; };
    ASSERT_TRUE(job.request(std::move(in)));
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    const VectorImportResult& page = result->import;
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    EXPECT_TRUE(page.overview);
    ASSERT_TRUE(page.densityGrid);
    EXPECT_EQ(page.pageOffset, 0);
    EXPECT_EQ(page.recordCount, std::min(256, page.nextOffset));
    EXPECT_TRUE(page.session);
    EXPECT_GT(progress.load(), 0);
}

TEST_F(VectorViewportJobTest, AJobDestroyedDuringAMillionPointOverviewPageNeverCallsBack)
{
    for (const bool viaShutdown : {false, true}) {
        bool called = false;
        {
            VectorViewportJob job;
            job.callback = [&](VectorViewportJob::Result) { called = true; };
            VectorViewportJob::Input in = input(QStringLiteral("all"));
            in.session.reset();
            // Every point of the file.
            in.settings.insert(QStringLiteral("overviewBounds"), QJsonArray{9.0, 44.0, 14.0, 48.0});
            ASSERT_TRUE(job.request(std::move(in)));
            if (viaShutdown) {
                job.shutdown();
                EXPECT_FALSE(job.busy());
            }
        }
        waitFor([] { return false; }, 100);
        EXPECT_FALSE(called) << viaShutdown;
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
