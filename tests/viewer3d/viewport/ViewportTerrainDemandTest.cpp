#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Vantrel3D::VulkanViewport;

TEST(ViewportTerrainDemand, PausedUntilTheQueuedResumeOfTheLastTokenRan)
{
    VulkanViewport viewport;
    EXPECT_FALSE(viewport.terrainDemandPaused());
    viewport.terrainDemand.meshRevision = 5;
    std::shared_ptr<void> first = viewport.holdTerrainDemand();
    EXPECT_EQ(viewport.terrainDemand.meshRevision, 0u);
    std::shared_ptr<void> second = viewport.holdTerrainDemand();
    std::shared_ptr<void> copy = second;
    EXPECT_EQ(viewport.terrainDemandPauses, 2u);

    first.reset();
    EXPECT_TRUE(viewport.terrainDemandPaused());
    QCoreApplication::processEvents();
    EXPECT_EQ(viewport.terrainDemandPauses, 1u);
    // A copy keeps the token alive.
    second.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewport.terrainDemandPaused());
    copy.reset();
    EXPECT_TRUE(viewport.terrainDemandPaused());
    QCoreApplication::processEvents();
    EXPECT_FALSE(viewport.terrainDemandPaused());
}

TEST(ViewportTerrainDemand, HiddenWindowTicksOnlyReset)
{
    VulkanViewport viewport;
    viewport.terrainDemand.meshRevision = 5;
    viewport.terrainDemand.reserved = 1000;
    viewport.terrainDemand.failureMessage = QStringLiteral("old");
    viewport.tickTerrainDemand();
    EXPECT_EQ(viewport.terrainDemand.meshRevision, 0u);
    EXPECT_EQ(viewport.terrainDemand.reserved, 0u);
    EXPECT_TRUE(viewport.terrainDemand.failureMessage.isEmpty());
}

TEST(ViewportTerrainDemand, TokensReleasedOnManyThreadsWhileTheWindowGoes)
{
    constexpr int threadCount = 8;
    for (int round = 0; round < 200; ++round) {
        auto viewport = std::make_unique<VulkanViewport>();
        std::vector<std::shared_ptr<void>> tokens;
        for (int i = 0; i < threadCount; ++i)
            tokens.push_back(viewport->holdTerrainDemand());
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([&, token = std::move(tokens[std::size_t(i)])]() mutable {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                token.reset();
            });
        }
        while (ready.load() < threadCount)
            std::this_thread::yield();
        go = true;
        viewport.reset();
        for (std::thread& thread : threads)
            thread.join();
        // The resumes queued for the destroyed window do nothing.
        QCoreApplication::processEvents();
    }
    // A token released after its window is gone does nothing either.
    std::shared_ptr<void> late;
    {
        VulkanViewport viewport;
        late = viewport.holdTerrainDemand();
    }
    late.reset();
    QCoreApplication::processEvents();
}

} // namespace
