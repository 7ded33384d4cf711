#include "viewer/render/RenderWorkerPool.h"

#include "core/foundation/logging/Logger.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace Vantrel::Viewer::Rendering::Tests {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;

std::set<int> workersOf(RenderWorkerPool& pool, int workers)
{
    std::mutex mutex;
    std::set<int> seen;
    pool.run(workers, [&](std::int32_t worker, RenderWorkerPool::BackendSlot&) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(worker);
    });
    return seen;
}

TEST(RenderWorkerPool, ParticipantsTable)
{
    RenderWorkerPool pool(4);
    EXPECT_EQ(pool.threadCount(), 4);
    EXPECT_EQ(workersOf(pool, 8), (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(workersOf(pool, 0), (std::set<int>{0}));
    EXPECT_EQ(workersOf(pool, 1), (std::set<int>{0}));
    EXPECT_EQ(workersOf(pool, 3), (std::set<int>{0, 1, 2}));
    RenderWorkerPool single(0);
    EXPECT_EQ(single.threadCount(), 1);
    EXPECT_EQ(workersOf(single, 4), (std::set<int>{0}));
}

TEST(RenderWorkerPool, ConcurrentCallersAreSerialised)
{
    RenderWorkerPool pool(4);
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> tasks{0};
    const auto task = [&](std::int32_t, RenderWorkerPool::BackendSlot&) {
        const int now = ++inside;
        int seen = maxInside.load();
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inside;
        ++tasks;
    };
    std::thread a([&] {
        for (int i = 0; i < 20; ++i)
            pool.run(2, task);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i)
            pool.run(2, task);
    });
    a.join();
    b.join();
    EXPECT_EQ(tasks.load(), 80);
    // Two participants of one task at most: the callers never overlap.
    EXPECT_LE(maxInside.load(), 2);
}

TEST(RenderWorkerPool, AThrowingTaskCountsAsFinished)
{
    QTemporaryDir folder;
    const QString previousLog = Logger::logPath();
    Logger::setLogPath(folder.filePath(QStringLiteral("log.tsv")));
    RenderWorkerPool pool(4);
    pool.run(4, [](std::int32_t worker, RenderWorkerPool::BackendSlot&) {
        if (worker == 1)
            throw std::runtime_error("tile exploded");
    });
    EXPECT_EQ(workersOf(pool, 4), (std::set<int>{0, 1, 2, 3}));
    QFile log(folder.filePath(QStringLiteral("log.tsv")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("task.failed")));
    EXPECT_TRUE(text.contains(QStringLiteral("tile exploded")));
    Logger::setLogPath(previousLog);
}

TEST(RenderWorkerPool, ResetsWaitForTheTaskAndReachEveryThread)
{
    QTemporaryDir folder;
    const QString previousLog = Logger::logPath();
    Logger::setLogPath(folder.filePath(QStringLiteral("log.tsv")));
    Logger::setMode(LoggingMode::Verbose);
    RenderWorkerPool pool(4);
    std::atomic<bool> taskRunning{false};
    std::atomic<bool> taskDone{false};
    std::thread job([&] {
        pool.run(1, [&](std::int32_t, RenderWorkerPool::BackendSlot&) {
            taskRunning = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            taskDone = true;
        });
    });
    while (!taskRunning)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.resetWorkerBackends();
    EXPECT_TRUE(taskDone);
    job.join();
    Logger::setMode(LoggingMode::None);
    QFile log(folder.filePath(QStringLiteral("log.tsv")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto rows = [&lines](const QString& word) { return lines.filter(word).size(); };
    EXPECT_EQ(rows(QStringLiteral("backend.reset.start")), 4);
    EXPECT_EQ(rows(QStringLiteral("backend.reset.end")), 4);
    EXPECT_EQ(rows(QStringLiteral("resetId=1")), 8);
    for (const char* step : {"\treset.request\t", "\treset.dispatch\t", "\treset.complete\t"})
        EXPECT_EQ(rows(QString::fromLatin1(step)), 1) << step;
    EXPECT_TRUE(text.contains(QStringLiteral("waiting_for_idle")));
    EXPECT_TRUE(text.contains(QStringLiteral("<none>")));
    Logger::setLogPath(previousLog);
}

TEST(RenderWorkerPool, StressRunsAndResetsFromTwoThreads)
{
    RenderWorkerPool pool(4);
    std::atomic<int> calls{0};
    std::thread runner([&] {
        for (int i = 0; i < 1000; ++i)
            pool.run(4, [&](std::int32_t, RenderWorkerPool::BackendSlot&) { ++calls; });
    });
    std::thread resetter([&] {
        for (int i = 0; i < 200; ++i)
            pool.resetWorkerBackends();
    });
    runner.join();
    resetter.join();
    EXPECT_EQ(calls.load(), 4000);
    pool.waitUntilIdle();
}

TEST(RenderWorkerPool, DestructionJoinsAfterAFailedTask)
{
    auto pool = std::make_unique<RenderWorkerPool>(2);
    pool->run(2, [](std::int32_t, RenderWorkerPool::BackendSlot&) { throw 7; });
    pool->waitUntilIdle();
    pool.reset();
}

#ifndef NDEBUG
// Destroying the pool under a caller of run() is the owner's bug; debug
// builds stop there instead of reading freed memory.
TEST(RenderWorkerPoolDeathTest, DestroyingThePoolUnderACallerAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* pool = new RenderWorkerPool(1);
            std::atomic<bool> inside{false};
            std::thread caller([&] {
                pool->run(1, [&](std::int32_t, RenderWorkerPool::BackendSlot&) {
                    inside = true;
                    std::this_thread::sleep_for(std::chrono::seconds(5));
                });
            });
            while (!inside)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            delete pool;
            caller.join();
        },
        "destroyed while a caller is inside run");
}
#endif

} // namespace
} // namespace Vantrel::Viewer::Rendering::Tests

namespace Vantrel::Viewer::Rendering::Tests {
namespace {

// run() returns once its own task is done, even when another caller takes
// the pool right after it and keeps it busy.
TEST(RenderWorkerPool, RunWaitsForItsOwnTaskOnly)
{
    RenderWorkerPool pool(2);
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> firstFinishing{false};
        std::atomic<bool> firstReturned{false};
        std::atomic<bool> secondSawReturn{false};
        std::thread second([&] {
            while (!firstFinishing)
                std::this_thread::yield();
            pool.run(1, [&](std::int32_t, RenderWorkerPool::BackendSlot&) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (!firstReturned && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                secondSawReturn = firstReturned.load();
            });
        });
        pool.run(1, [&](std::int32_t, RenderWorkerPool::BackendSlot&) { firstFinishing = true; });
        firstReturned = true;
        second.join();
        EXPECT_TRUE(secondSawReturn) << round;
    }
}

// Every run() sees its own task finished on all its participants when it returns.
TEST(RenderWorkerPool, InterleavedRunsFromTwoThreadsStayCorrect)
{
    RenderWorkerPool pool(4);
    std::atomic<int> failures{0};
    const auto caller = [&](int participants) {
        for (int i = 0; i < 500; ++i) {
            std::atomic<int> ran{0};
            pool.run(participants, [&](std::int32_t, RenderWorkerPool::BackendSlot&) { ++ran; });
            if (ran.load() != std::min(4, std::max(1, participants)))
                ++failures;
        }
    };
    std::thread a(caller, 10);
    std::thread b(caller, 0);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace Vantrel::Viewer::Rendering::Tests
