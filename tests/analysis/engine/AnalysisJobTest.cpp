#include "analysis/engine/AnalysisExecutor.h"
#include "analysis/engine/AnalysisJob.h"

#include "../support/AnalysisTestSupport.h"
#include "TestProviders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::anyRequest;
using Vantrel::Analysis::Testing::TestProvider;

namespace {

using B = AnalysisBackend;
using S = AnalysisProgressStage;
using Behaviour = TestProvider::Behaviour;

AnalysisExecutor executorWith(std::shared_ptr<TestProvider> provider)
{
    AnalysisExecutor executor;
    executor.registerProvider(std::move(provider));
    return executor;
}

// A one-shot gate a progress callback can wait on.
struct Gate {
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        condition.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return open; });
    }
};

} // namespace

TEST(AnalysisJob, DefaultJob)
{
    AnalysisJob job;
    EXPECT_FALSE(job.isValid());
    EXPECT_TRUE(job.isFinished());
    EXPECT_FALSE(job.isCancellationRequested());
    job.cancel();
    EXPECT_FALSE(job.isCancellationRequested());
    try {
        job.wait();
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Cannot wait for an invalid analysis job.");
    }
    AnalysisJob valid = executorWith(std::make_shared<TestProvider>(B::Native, Behaviour::Return))
                            .executeAsync(anyRequest(), {});
    AnalysisJob moved = std::move(valid);
    EXPECT_FALSE(valid.isValid());
    EXPECT_TRUE(moved.wait().succeeded);
}

TEST(AnalysisJob, CompletesWithReportsInOrderAndWaitTwiceIsEqual)
{
    auto provider = std::make_shared<TestProvider>(B::Native, Behaviour::Return);
    std::mutex mutex;
    QList<std::pair<S, int>> reports;
    AnalysisJob job = executorWith(provider).executeAsync(anyRequest(), [&](const AnalysisProgress& p) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.append({p.stage, p.percent});
    });
    const AnalysisResult first = job.wait();
    const AnalysisResult second = job.wait();
    EXPECT_TRUE(job.isFinished());
    EXPECT_TRUE(first.succeeded);
    EXPECT_EQ(first.message, second.message);
    EXPECT_EQ(first.attempts.size(), second.attempts.size());
    EXPECT_EQ(first.output, second.output);
    std::lock_guard<std::mutex> lock(mutex);
    // The last report came before finished was set.
    EXPECT_EQ(reports, (QList<std::pair<S, int>>{{S::Queued, 0}, {S::Planning, 5}, {S::Executing, 10},
                                                 {S::Executing, 50}, {S::Completed, 100}}));
}

TEST(AnalysisJob, CancelledBeforeItsThreadRuns)
{
    Gate gate;
    QList<std::pair<S, B>> reports;
    auto provider = std::make_shared<TestProvider>(B::Native, Behaviour::Return);
    AnalysisJob job = executorWith(provider).executeAsync(anyRequest(), [&](const AnalysisProgress& p) {
        reports.append({p.stage, p.backend});
        if (p.stage == S::Queued)
            gate.pass();
    });
    job.cancel();
    EXPECT_TRUE(job.isCancellationRequested());
    gate.release();
    const AnalysisResult result = job.wait();
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, QStringLiteral("Analysis was cancelled before planning."));
    EXPECT_EQ(reports, (QList<std::pair<S, B>>{{S::Queued, B::Auto}, {S::Cancelled, B::Auto}}));
    EXPECT_EQ(provider->executeCalls, 0);
}

TEST(AnalysisJob, CancelWhileABackEndRuns)
{
    auto provider = std::make_shared<TestProvider>(B::Native, Behaviour::BlockUntilCancelled);
    AnalysisJob job = executorWith(provider).executeAsync(anyRequest(), {});
    while (provider->executeCalls == 0)
        std::this_thread::yield();
    job.cancel();
    const AnalysisResult result = job.wait();
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.attempts.size(), 1);
    EXPECT_EQ(result.attempts[0].message, QStringLiteral("Cancelled after backend execution."));
}

TEST(AnalysisJob, EscapingExceptionsFailTheJobInsteadOfTheProcess)
{
    // capability() throws on its second call: the first was the registration.
    auto capabilityThrows = std::make_shared<TestProvider>(B::Native, Behaviour::Return);
    capabilityThrows->capabilityHook = [](int call) {
        if (call == 2)
            throw std::runtime_error("capability broke");
    };
    QList<AnalysisProgress> reports;
    AnalysisResult result = executorWith(capabilityThrows)
                                .executeAsync(anyRequest(), [&](const AnalysisProgress& p) { reports.append(p); })
                                .wait();
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, QStringLiteral("Analysis job failed: capability broke"));
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().stage, S::Failed);
    EXPECT_EQ(reports.last().percent, 100);
    EXPECT_EQ(reports.last().backend, B::Auto);
    EXPECT_EQ(reports.last().message, result.message);

    auto throwsInt = std::make_shared<TestProvider>(B::Native, Behaviour::ThrowInt);
    AnalysisJob job = executorWith(throwsInt).executeAsync(anyRequest(), {});
    result = job.wait();
    EXPECT_EQ(result.message, QStringLiteral("Analysis job failed: unknown error"));
    EXPECT_TRUE(job.isFinished());
}

TEST(AnalysisJob, StressManyJobsCancelledAndDropped)
{
    const int jobCount = 200;
    auto provider = std::make_shared<TestProvider>(B::Native, Behaviour::BlockUntilCancelled);
    auto quick = std::make_shared<TestProvider>(B::Gdal, Behaviour::Return);
    AnalysisExecutor blocking = executorWith(provider);
    AnalysisExecutor returning = executorWith(quick);
    auto terminal = std::make_shared<std::atomic<int>>(0);
    const auto countEnd = [terminal](const AnalysisProgress& p) {
        if (p.percent == 100)
            ++*terminal;
    };
    std::mt19937 random(7);
    QList<AnalysisJob> kept;
    QList<AnalysisJob> blocked;
    for (int i = 0; i < jobCount; ++i) {
        const bool cancelled = i % 2 == 0;
        AnalysisJob job = (cancelled ? blocking : returning).executeAsync(anyRequest(), countEnd);
        if (cancelled) {
            if (random() % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
            job.cancel();
        }
        if (i % 5 == 0)
            kept.append(job); // others are dropped at once
    }
    // Some jobs are waited from two threads at once.
    std::thread other([kept] {
        for (const AnalysisJob& job : kept)
            job.wait();
    });
    for (const AnalysisJob& job : kept) {
        const AnalysisResult result = job.wait();
        EXPECT_TRUE(result.succeeded || result.cancelled);
    }
    other.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (*terminal < jobCount && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(*terminal, jobCount);
    // Let the last detached threads drop their bundles before the providers go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
