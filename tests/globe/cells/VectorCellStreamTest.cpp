// The cell stream over a small point GeoPackage: loads, limits, focus order,
// back-off and splitting, cancellation and held jobs through the test seam.

#include "globe/cells/VectorCellStream.h"

#include "CellStreamTestSupport.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Vantrel3D::GlobeRuntime {
namespace {

using namespace CellStreamTestSupport;

constexpr int pointsPerCell = 40;

class VectorCellStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        ASSERT_TRUE(writePointBlock(file(), pointsPerCell));
    }

    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    void TearDown() override { VectorCellStreamTestSeam::setPageImport({}); }

    static QString file() { return s_folder->filePath(QStringLiteral("block.gpkg")); }

    static QList<QString> blockCells()
    {
        QList<QString> keys;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                keys.append(baseKey(firstColumn + column, firstRow + row));
            }
        }
        return keys;
    }

    // The level-1 coarse cell over the block's first two columns and rows.
    static QString coarseKey()
    {
        return vectorCellKey(GeographicQueryCell{firstColumn / 2, firstRow / 2, 0, 1});
    }

    static std::uint64_t view(VectorCellStream& stream, const QList<QString>& cells,
        std::optional<std::pair<double, double>> focus = std::nullopt)
    {
        return stream.setView(file(), 0, QString(), QJsonObject{}, cells, stream.sourceSession(), focus);
    }

    static int residentRecords(const VectorCellStream& stream)
    {
        int records = 0;
        for (const auto& entry : stream.residency().entries) {
            records += entry.snapshot ? entry.snapshot->recordCount : 0;
        }
        return records;
    }

    static inline QTemporaryDir* s_folder = nullptr;
};

TEST_F(VectorCellStreamTest, ConstructorClampsThePageSize)
{
    for (const auto& [given, used] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{300, 300}, std::pair{5000, 1024}}) {
        auto budget = std::make_shared<VectorSourceCacheBudget>(1 << 20, nullptr);
        VectorCellStream stream(nullptr, 16777216, given, budget);
        Recorder recorder;
        recorder.attach(stream);
        std::vector<int> sizes;
        VectorCellStreamTestSeam::setPageImport([&](const VectorCellStream::CellRequest& request, const auto&) {
            sizes.push_back(request.settings.value(QStringLiteral("pageSize")).toInt());
            VectorImportResult result;
            result.error = QStringLiteral("stop");
            return result;
        });
        view(stream, {baseKey(firstColumn, firstRow)});
        ASSERT_TRUE(waitFor([&] { return !stream.busy(); }));
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0], used) << given;
        EXPECT_EQ(recorder.finished(), QStringLiteral("stop"));
        EXPECT_EQ(stream.residency().budget, budget);
    }
}

TEST_F(VectorCellStreamTest, LoadsEveryCellThenKeepsThemForTheSameRequest)
{
    for (const int pageSize : {1024, 256, 7}) {
        SCOPED_TRACE(pageSize);
        VectorCellStream stream(nullptr, 16777216, pageSize);
        Recorder recorder;
        recorder.attach(stream);
        QJsonObject seen;
        VectorCellStreamTestSeam::setPageImport([&](const VectorCellStream::CellRequest& request, const auto& builtIn) {
            if (seen.isEmpty()) {
                seen = request.settings;
            }
            return builtIn();
        });
        const std::uint64_t generation = view(stream, blockCells());
        EXPECT_TRUE(stream.busy());
        ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
        EXPECT_EQ(*recorder.finished(), QString());
        EXPECT_FALSE(stream.busy());
        EXPECT_EQ(recorder.count('c'), columns * rows);
        const int pagesPerCell = (pointsPerCell + pageSize - 1) / pageSize;
        EXPECT_EQ(recorder.count('p'), columns * rows * pagesPerCell);
        EXPECT_EQ(stream.requests(), static_cast<std::uint64_t>(columns * rows * pagesPerCell));
        for (const auto& event : recorder.events) {
            EXPECT_EQ(event.generation, generation);
        }
        EXPECT_EQ(residentRecords(stream), columns * rows * pointsPerCell);
        EXPECT_EQ(stream.residency().entries.size(), columns * rows);
        EXPECT_NE(stream.sourceSession(), nullptr);

        // The request of the first page: the view's settings and the cell.
        EXPECT_EQ(seen.value(QStringLiteral("autoViewport")).toBool(), true);
        EXPECT_EQ(seen.value(QStringLiteral("boundsWgs84")).toBool(), true);
        EXPECT_EQ(seen.value(QStringLiteral("pageOffset")).toInt(), 0);
        EXPECT_EQ(seen.value(QStringLiteral("deferPolygonRings")).toBool(true), false);
        EXPECT_TRUE(blockCells().contains(seen.value(QStringLiteral("sourceCell")).toString()));
        EXPECT_EQ(seen.value(QStringLiteral("bounds")).toArray().size(), 4);

        // The same request reads nothing again and ends with an empty message.
        const auto session = stream.sourceSession();
        const std::uint64_t before = stream.requests();
        recorder.events.clear();
        view(stream, blockCells());
        ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
        EXPECT_EQ(*recorder.finished(), QString());
        EXPECT_EQ(stream.requests(), before);
        EXPECT_EQ(stream.sourceSession(), session);

        stream.releaseCells();
        EXPECT_TRUE(stream.residency().entries.isEmpty());
        EXPECT_TRUE(stream.desiredCells().isEmpty());
    }
}

TEST_F(VectorCellStreamTest, ChangedViewKeepsTheSessionAnotherSourceTakesTheGivenOne)
{
    VectorCellStream stream;
    Recorder recorder;
    recorder.attach(stream);
    view(stream, {baseKey(firstColumn, firstRow)});
    ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
    const auto session = stream.sourceSession();
    ASSERT_NE(session, nullptr);

    // Other settings, same source: a new residency, the same session.
    recorder.events.clear();
    stream.setView(file(), 0, QString(), QJsonObject{{QStringLiteral("attributeFields"), QJsonArray{}}},
        {baseKey(firstColumn, firstRow)}, nullptr);
    EXPECT_TRUE(stream.residency().entries.isEmpty());
    EXPECT_EQ(stream.sourceSession(), session);
    ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
    EXPECT_EQ(*recorder.finished(), QString());

    // Another layer index is another source: the given (empty) session.
    stream.setView(file(), 3, QString(), QJsonObject{}, {baseKey(firstColumn, firstRow)}, nullptr);
    EXPECT_EQ(stream.sourceSession(), nullptr);
    stream.cancel();
    ASSERT_TRUE(waitFor([&] { return !stream.busy(); }));
}

TEST_F(VectorCellStreamTest, ViewLimitsEndTheLoadAtOnce)
{
    VectorCellStream stream;
    Recorder recorder;
    recorder.attach(stream);
    QList<QString> many;
    for (int i = 0; i < 101; ++i) {
        many.append(baseKey(100 + i, 100));
    }
    const std::uint64_t generation = view(stream, many);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].text, QStringLiteral("Cell view exceeds the scheduling window."));
    EXPECT_EQ(recorder.events[0].generation, generation);
    EXPECT_FALSE(stream.busy());

    recorder.events.clear();
    view(stream, {baseKey(1, 1), QStringLiteral("wgs84-grid-v1/100/x/1")});
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].text, QStringLiteral("Invalid source cell key."));

    // Exactly 100 (empty) cells, listed twice: loads.
    recorder.events.clear();
    many.removeLast();
    const QList<QString> twice = many + many;
    view(stream, twice);
    EXPECT_EQ(stream.desiredCells().size(), 100);
    ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
    EXPECT_EQ(*recorder.finished(), QString());
    EXPECT_EQ(recorder.count('c'), 100);
    EXPECT_EQ(stream.residency().entries.size(), 100);
}

TEST_F(VectorCellStreamTest, FocusOrdersByDistanceAndLeavesUnusableFociAlone)
{
    const QList<QString> sorted = blockCells().mid(0, 4); // one row, west to east
    QList<QString> keys = sorted;
    std::sort(keys.begin(), keys.end());
    using Focus = std::optional<std::pair<double, double>>;
    EXPECT_EQ(VectorCellStream::focusOrder(keys, Focus{{10.0, 91.0}}), keys);
    EXPECT_EQ(VectorCellStream::focusOrder(keys, Focus{{std::nan(""), 45.0}}), keys);
    EXPECT_EQ(VectorCellStream::focusOrder(keys, std::nullopt), keys);
    // Nearest the east end first; 360 degrees around is the same focus.
    const QList<QString> east = VectorCellStream::focusOrder(keys, Focus{{10.035 + 360.0, 45.005}});
    EXPECT_EQ(east, (QList<QString>{sorted[3], sorted[2], sorted[1], sorted[0]}));
    // Halfway between the two middle cells: the tie keeps key order.
    const QList<QString> middle = VectorCellStream::focusOrder(keys, Focus{{10.02, 45.005}});
    ASSERT_EQ(middle.size(), 4);
    EXPECT_EQ(middle.mid(0, 2), (QList<QString>{std::min(sorted[1], sorted[2]), std::max(sorted[1], sorted[2])}));
    // An unusable key leaves the order.
    const QList<QString> bad{keys[0], QStringLiteral("nope")};
    EXPECT_EQ(VectorCellStream::focusOrder(bad, Focus{{10.0, 45.0}}), bad);
}

TEST_F(VectorCellStreamTest, BudgetFailureBacksOffThenSplits)
{
    VectorCellStream stream;
    Recorder recorder;
    recorder.attach(stream);
    std::vector<std::pair<int, int>> requests; // page size, offset
    std::vector<QString> cells;
    VectorCellStreamTestSeam::setPageImport([&](const VectorCellStream::CellRequest& request, const auto& builtIn) {
        requests.emplace_back(request.settings.value(QStringLiteral("pageSize")).toInt(),
            request.settings.value(QStringLiteral("pageOffset")).toInt());
        cells.push_back(request.settings.value(QStringLiteral("sourceCell")).toString());
        if (cells.back() == coarseKey()) {
            VectorImportResult refused;
            refused.budgetExceeded = true;
            refused.error = QStringLiteral("Budget exceeded.");
            return refused;
        }
        return builtIn();
    });
    view(stream, {coarseKey()});
    ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
    EXPECT_EQ(*recorder.finished(), QString());
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], (std::pair{1024, 0}));
    EXPECT_EQ(requests[1], (std::pair{256, 0}));
    EXPECT_EQ(stream.pageBackoffs(), 1u);
    ASSERT_EQ(recorder.count('r'), 1);
    const QList<QString> children{baseKey(firstColumn, firstRow), baseKey(firstColumn + 1, firstRow),
        baseKey(firstColumn, firstRow + 1), baseKey(firstColumn + 1, firstRow + 1)};
    QList<QString> expected = children;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorder.events[0].cells, expected);
    EXPECT_EQ(stream.desiredCells(), expected);
    EXPECT_TRUE(stream.hasRefinedPlan());
    EXPECT_EQ(residentRecords(stream), 4 * pointsPerCell);
    EXPECT_FALSE(stream.residency().entries.contains(coarseKey()));

    // The same request again keeps the refined plan and its cells.
    recorder.events.clear();
    const std::uint64_t before = stream.requests();
    view(stream, {coarseKey()});
    EXPECT_EQ(stream.desiredCells(), expected);
    EXPECT_TRUE(stream.hasRefinedPlan());
    ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
    EXPECT_EQ(stream.requests(), before);

    // A base cell cannot split: the budget failure ends the load.
    VectorCellStreamTestSeam::setPageImport([&](const VectorCellStream::CellRequest&, const auto&) {
        VectorImportResult refused;
        refused.budgetExceeded = true;
        refused.error = QStringLiteral("Budget exceeded.");
        return refused;
    });
    recorder.events.clear();
    view(stream, {baseKey(5, 5)});
    ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
    EXPECT_EQ(*recorder.finished(), QStringLiteral("Budget exceeded."));
    EXPECT_EQ(stream.pageBackoffs(), 2u);
    EXPECT_TRUE(stream.residency().entries.isEmpty());
}

TEST_F(VectorCellStreamTest, SmallPayloadLimitOrSnapshotBudgetSplitsACoarseCell)
{
    struct Case {
        const char* name;
        std::uint64_t payloadLimit;
        std::uint64_t budgetLimit;
    };
    for (const Case& c : {Case{"payload limit", 1, 1u << 30}, Case{"snapshot budget", 16777216, 1}}) {
        SCOPED_TRACE(c.name);
        auto budget = std::make_shared<VectorSourceCacheBudget>(c.budgetLimit, nullptr);
        VectorCellStream stream(nullptr, c.payloadLimit, 1024, budget);
        Recorder recorder;
        recorder.attach(stream);
        view(stream, {coarseKey()});
        ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
        ASSERT_GE(recorder.count('r'), 1);
        EXPECT_EQ(recorder.events[0].kind, 'r');
        EXPECT_EQ(recorder.events[0].cells.size(), 4);
        // Base cells cannot split further: they load, or the load fails with
        // the admission's refusal; the coarse cell never stays.
        EXPECT_FALSE(stream.residency().entries.contains(coarseKey()));
        stream.releaseCells();
        EXPECT_EQ(budget->state->used.load(), 0u);
    }
}

TEST_F(VectorCellStreamTest, PageThatDoesNotAdvanceEndsTheLoad)
{
    VectorCellStream stream;
    Recorder recorder;
    recorder.attach(stream);
    VectorCellStreamTestSeam::setPageImport([](const VectorCellStream::CellRequest&, const auto& builtIn) {
        VectorImportResult page = builtIn();
        page.hasMore = true;
        page.nextOffset = 0;
        return page;
    });
    view(stream, {baseKey(firstColumn, firstRow)});
    ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
    EXPECT_EQ(*recorder.finished(), QStringLiteral("Cell source page did not advance."));
    EXPECT_EQ(recorder.count('p'), 0);
    EXPECT_TRUE(stream.residency().entries.isEmpty());
}

TEST_F(VectorCellStreamTest, ErrorsOfTheJobEndTheLoad)
{
    struct Case {
        const char* name;
        std::function<VectorImportResult()> page;
        QString message;
    };
    const std::vector<Case> cases{
        {"standard exception", []() -> VectorImportResult { throw std::runtime_error("disk gone"); },
            QStringLiteral("disk gone")},
        {"other exception", []() -> VectorImportResult { throw 5; }, QStringLiteral("Cell source read failed.")},
        {"no session", [] { return VectorImportResult{}; }, QStringLiteral("Cell source requires a valid layer and CRS.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorCellStream stream;
        Recorder recorder;
        recorder.attach(stream);
        VectorCellStreamTestSeam::setPageImport(
            [&](const VectorCellStream::CellRequest&, const auto&) { return c.page(); });
        view(stream, {baseKey(firstColumn, firstRow)});
        ASSERT_TRUE(waitFor([&] { return recorder.finished().has_value(); }));
        EXPECT_EQ(*recorder.finished(), c.message);
        EXPECT_FALSE(stream.busy());
        EXPECT_TRUE(stream.residency().entries.isEmpty());
    }
}

// Holds every job until released; counts jobs.
struct HeldJobs {
    void install()
    {
        VectorCellStreamTestSeam::setPageImport([this](const VectorCellStream::CellRequest& request, const auto& builtIn) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // The cancel flag is polled: nothing notifies when it is raised.
            while (!open && !request.cancelFlag->load()) {
                changed.wait_for(lock, std::chrono::milliseconds(2));
            }
            lock.unlock();
            return builtIn();
        });
    }
    void waitStarted(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool open = false;
};

TEST_F(VectorCellStreamTest, CancelWhileReadingDropsTheReply)
{
    HeldJobs held;
    held.install();
    VectorCellStream stream;
    Recorder recorder;
    recorder.attach(stream);
    stream.setSchedulingPaused(true);
    EXPECT_TRUE(stream.schedulingPaused());
    view(stream, {baseKey(firstColumn, firstRow)}); // setView clears the pause
    EXPECT_FALSE(stream.schedulingPaused());
    ASSERT_TRUE(waitFor([&] { return stream.requests() == 1; }));
    held.waitStarted(1);
    EXPECT_EQ(stream.residency().entries.size(), 1); // the reserved slot
    stream.cancel();
    EXPECT_TRUE(stream.residency().entries.isEmpty());
    EXPECT_TRUE(stream.busy()); // the job is still out
    held.release();
    ASSERT_TRUE(waitFor([&] { return !stream.busy(); }));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(stream.residency().entries.isEmpty());
}

TEST_F(VectorCellStreamTest, DestroyedWhileReadingCallsNothing)
{
    HeldJobs held;
    held.install();
    auto* stream = new VectorCellStream;
    bool called = false;
    stream->loadFinished = [&](std::uint64_t, const QString&) { called = true; };
    stream->pageLoaded = [&](std::uint64_t, const QString&) { called = true; };
    view(*stream, {baseKey(firstColumn, firstRow)});
    ASSERT_TRUE(waitFor([&] { return stream->requests() == 1; }));
    held.waitStarted(1);
    // The destructor raises the job's cancel flag and waits for the job.
    delete stream;
    waitFor([] { return false; }, 50);
    EXPECT_FALSE(called);
}

// Each callback may delete the stream or start another view.
TEST_F(VectorCellStreamTest, CallbacksMayDeleteTheStreamOrSetAnotherView)
{
    enum class Act { remove, reView };
    for (const char kind : {'p', 'c', 'f', 'r'}) {
        for (const Act act : {Act::remove, Act::reView}) {
            SCOPED_TRACE(testing::Message() << kind << (act == Act::remove ? " delete" : " setView"));
            VectorCellStreamTestSeam::setPageImport({});
            auto* stream = new VectorCellStream;
            bool fired = false;
            bool gone = false;
            const auto react = [&] {
                if (fired) {
                    return;
                }
                fired = true;
                if (act == Act::remove) {
                    delete stream;
                    stream = nullptr;
                    gone = true;
                } else {
                    view(*stream, {baseKey(firstColumn + 2, firstRow)});
                }
            };
            stream->pageLoaded = [&](std::uint64_t, const QString&) {
                if (kind == 'p') react();
            };
            stream->cellLoaded = [&](std::uint64_t, const QString&) {
                if (kind == 'c') react();
            };
            stream->loadFinished = [&](std::uint64_t, const QString&) {
                if (kind == 'f') react();
            };
            stream->planRefined = [&](std::uint64_t, const QList<QString>&) {
                if (kind == 'r') react();
            };
            if (kind == 'r') {
                // A budget refusal at 256 splits the coarse cell.
                VectorCellStream* replaced = stream;
                delete replaced;
                stream = new VectorCellStream(nullptr, 16777216, 256);
                stream->planRefined = [&](std::uint64_t, const QList<QString>&) { react(); };
                VectorCellStreamTestSeam::setPageImport([&](const VectorCellStream::CellRequest& request, const auto& builtIn) {
                    if (request.settings.value(QStringLiteral("sourceCell")).toString() == coarseKey()) {
                        VectorImportResult refused;
                        refused.budgetExceeded = true;
                        refused.error = QStringLiteral("Budget exceeded.");
                        return refused;
                    }
                    return builtIn();
                });
                view(*stream, {coarseKey()});
            } else {
                view(*stream, {baseKey(firstColumn, firstRow)});
            }
            ASSERT_TRUE(waitFor([&] { return fired; }));
            if (!gone) {
                ASSERT_TRUE(waitFor([&] { return !stream->busy(); }));
                delete stream;
            }
            waitFor([] { return false; }, 20);
        }
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
