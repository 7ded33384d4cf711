#include "viewer3d/viewport/TextureBudget.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Vantrel3D::TextureBudget;
using Vantrel3D::TextureBudgetExceeded;

constexpr char textureBudgetCpuText[] =
    "CPU texture preparation limit reached. Reduce imagery dimensions or increase the preparation limit.";

// Blocks preparation jobs until opened.
class TextureBudgetGate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

std::string textureBudgetGpuRefusal(const TextureBudget& budget, std::uint64_t request, std::uint64_t released)
{
    try {
        budget.reserveGpu(request, released);
    } catch (const TextureBudgetExceeded& error) {
        return error.what();
    }
    return {};
}

std::string textureBudgetCpuRefusal(const TextureBudget& budget, std::uint64_t request, std::uint64_t released)
{
    try {
        budget.reserveCpu(request, released);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(TextureBudgetTest, RequestsFitOnceTheReleasedBytesAreBack)
{
    TextureBudget budget;
    budget.gpuLimit = 1000;
    budget.gpuBytes = 600;
    struct Case {
        std::uint64_t request;
        std::uint64_t released;
        bool fits;
    };
    const std::vector<Case> cases{
        {400, 0, true},   {401, 0, false},    {1000, 600, true}, {1001, 600, false},
        {700, 300, true}, {701, 300, false},  {0, 0, true},      {1000, 5000, true},
    };
    for (const Case& c : cases) {
        const std::string refusal = textureBudgetGpuRefusal(budget, c.request, c.released);
        EXPECT_EQ(refusal.empty(), c.fits) << c.request << " with " << c.released << " released";
        if (!c.fits)
            EXPECT_EQ(refusal, "Texture memory budget reached; keeping the current imagery.");
    }
    // Nothing changes.
    EXPECT_EQ(budget.gpuBytes, 600u);

    // More in use than the limit: even a zero request is refused.
    budget.gpuBytes = 1200;
    EXPECT_FALSE(textureBudgetGpuRefusal(budget, 0, 0).empty());
    EXPECT_TRUE(textureBudgetGpuRefusal(budget, 0, 200).empty());
}

TEST(TextureBudgetTest, HooksLowerTheLimitsAndHearTheCpuTotal)
{
    TextureBudget budget;
    budget.gpuLimit = 1000;
    budget.cpuLimit = 1000;
    unsigned long long gpuHook = 500;
    unsigned long long cpuHook = 5000;
    std::vector<unsigned long long> heard;
    budget.gpuLimitHook = [&gpuHook] { return gpuHook; };
    budget.cpuLimitHook = [&cpuHook] { return cpuHook; };
    budget.cpuUsageHook = [&heard](unsigned long long bytes) { heard.push_back(bytes); };

    EXPECT_EQ(budget.effectiveGpuLimit(), 500u);
    EXPECT_FALSE(textureBudgetGpuRefusal(budget, 501, 0).empty());
    // The hook never raises the own limit.
    EXPECT_EQ(budget.effectiveCpuLimit(), 1000u);
    EXPECT_EQ(textureBudgetCpuRefusal(budget, 1001, 0), textureBudgetCpuText);
    cpuHook = 10;
    EXPECT_EQ(textureBudgetCpuRefusal(budget, 11, 0), textureBudgetCpuText);
    EXPECT_EQ(textureBudgetCpuRefusal(budget, 10, 0), "");

    budget.chargeCpu(7);
    budget.chargeCpu(3);
    budget.releaseCpu(4);
    budget.releaseCpu(100);
    EXPECT_EQ(heard, (std::vector<unsigned long long>{7, 10, 6, 0}));
    EXPECT_EQ(budget.cpuBytes, 0u);
    EXPECT_EQ(budget.cpuPeak, 10u);

    budget.chargeGpu(300);
    budget.releaseGpu(100);
    EXPECT_EQ(budget.gpuBytes, 200u);
    EXPECT_EQ(budget.gpuPeak, 300u);
}

TEST(TextureBudgetTest, AtMostTwoWorkersHoldALease)
{
    TextureBudget budget;
    auto first = budget.tryAcquireWorker();
    auto second = budget.tryAcquireWorker();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_FALSE(budget.tryAcquireWorker());
    EXPECT_EQ(budget.workerState->active.load(), 2u);
    first.reset();
    EXPECT_EQ(budget.workerState->active.load(), 1u);
    auto third = budget.tryAcquireWorker();
    EXPECT_TRUE(third);
    EXPECT_EQ(budget.workerState->peak.load(), 2u);

    // A lease keeps the counters alive beyond the budget.
    std::weak_ptr<TextureBudget::WorkerState> state = budget.workerState;
    budget.workerState = std::make_shared<TextureBudget::WorkerState>();
    EXPECT_FALSE(state.expired());
    second.reset();
    third.reset();
    EXPECT_TRUE(state.expired());
}

TEST(TextureBudgetTest, PreparationsRunOnTwoLeasesAndRetiredOnesAreReaped)
{
    TextureBudget budget;
    TextureBudgetGate gate;
    auto job = [&gate] {
        gate.wait();
        QImage image(2, 2, QImage::Format_RGBA8888);
        image.fill(Qt::red);
        return image;
    };
    std::future<QImage> first = budget.launchPreparation(job);
    std::future<QImage> second = budget.launchPreparation(job);
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(second.valid());
    EXPECT_FALSE(budget.launchPreparation(job).valid());

    // A released texture hands its running job over; its bytes stay charged.
    budget.chargeCpu(64);
    budget.retirePreparation(std::move(second), 64);
    budget.reapRetired();
    EXPECT_EQ(budget.retiredPreparations.size(), 1u);
    EXPECT_EQ(budget.cpuBytes, 64u);

    gate.open();
    EXPECT_EQ(first.get().size(), QSize(2, 2));
    while (!budget.retiredPreparations.empty()) {
        budget.reapRetired();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(budget.retiredPreparations.empty());
    EXPECT_EQ(budget.cpuBytes, 0u);

    // A job that throws gives its lease back; the exception reaches the future.
    std::future<QImage> failing = budget.launchPreparation([]() -> QImage { throw std::runtime_error("scaling"); });
    ASSERT_TRUE(failing.valid());
    EXPECT_THROW(failing.get(), std::runtime_error);
    while (budget.workerState->active.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(budget.workerState->active.load(), 0u);
    EXPECT_EQ(budget.workerState->peak.load(), 2u);
}

TEST(TextureBudgetTest, ExceededIsACopyableException)
{
    const TextureBudgetExceeded error;
    const TextureBudgetExceeded copy = error;
    const std::exception& base = copy;
    EXPECT_STREQ(base.what(), "Texture memory budget reached; keeping the current imagery.");
}
