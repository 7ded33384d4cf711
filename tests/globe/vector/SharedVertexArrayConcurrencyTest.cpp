#include "globe/vector/VectorMeshInstances.h"

#include "globe/vector/BudgetAdmission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Vantrel3D::GlobeRenderVertex;
using Vantrel3D::GlobeVectorVertexTag;
using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::SharedVertexArray;
using Vantrel3D::GlobeRuntime::budgetAdmission;
using SvaConcurrentVertex = GlobeRenderVertex<GlobeVectorVertexTag>;
using SvaConcurrentArray = SharedVertexArray<SvaConcurrentVertex>;

SvaConcurrentVertex svaConcurrentVertex(int i)
{
    SvaConcurrentVertex vertex;
    vertex.position = {static_cast<float>(i), 1.0f, 2.0f};
    vertex.color = {static_cast<std::uint8_t>(i % 200), 7, 8};
    vertex.kind = 3;
    vertex.offset = {static_cast<float>(i % 5), 0.0f, 0.0f};
    return vertex;
}

bool svaConcurrentSame(const SvaConcurrentVertex& a, const SvaConcurrentVertex& b)
{
    return std::memcmp(&a, &b, sizeof(SvaConcurrentVertex)) == 0;
}

// Counts the vertices of `array` that differ from the unchanged source.
int svaConcurrentMismatches(const SvaConcurrentArray& array, int count)
{
    if (array.vertexCount != static_cast<std::uint64_t>(count)) {
        return count + 1;
    }
    int mismatches = 0;
    for (int i = 0; i < count; ++i) {
        if (!svaConcurrentSame(array.vertexAt(static_cast<std::uint64_t>(i)), svaConcurrentVertex(i))) {
            ++mismatches;
        }
    }
    return mismatches;
}

TEST(SharedVertexArrayConcurrencyTest, CopyReadOnAnotherThreadWhileTheOriginalGrows)
{
    SvaConcurrentArray original;
    for (int i = 0; i < 10; ++i) {
        original.appendVertex(svaConcurrentVertex(i));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::atomic<int> rounds{0};
    std::thread reader([copy = original, &stop, &mismatches, &rounds] {
        while (!stop.load() || rounds.load() == 0) {
            mismatches += svaConcurrentMismatches(copy, 10);
            ++rounds;
        }
    });
    for (int i = 10; i < 20000; ++i) {
        original.appendVertex(svaConcurrentVertex(i));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(svaConcurrentMismatches(original, 20000), 0);
}

TEST(SharedVertexArrayConcurrencyTest, EightThreadsCopyAppendAndRecolourWhileTheSourceIsRead)
{
    constexpr int count = 3072 * 3 + 500;
    constexpr int threads = 8;
    constexpr int rounds = 12;
    auto budget = std::make_shared<ResourceAdmissionBudget>(256u << 20, nullptr);
    {
        SvaConcurrentArray source(budgetAdmission(budget));
        for (int i = 0; i < count; ++i) {
            source.appendVertex(svaConcurrentVertex(i));
        }
        // Mark the blocks shared the way a published mesh has them.
        SvaConcurrentArray published;
        published.append(source);

        std::atomic<bool> stop{false};
        std::atomic<int> readerMismatches{0};
        std::thread reader([&] {
            while (!stop.load()) {
                readerMismatches += svaConcurrentMismatches(source, count);
            }
        });

        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&source, &failures, t] {
                // Two colours for all threads, so the recolour memo is contended.
                const float red = (t % 2) == 0 ? 1.0f : 0.0f;
                const std::uint8_t redByte = (t % 2) == 0 ? 255 : 0;
                for (int round = 0; round < rounds; ++round) {
                    SvaConcurrentArray copy = source;
                    copy.appendVertex(svaConcurrentVertex(count + t));
                    copy.recolor(3072, 3072, red, 0.0f, 0.0f);   // a whole block: memo
                    copy.recolor(100, 10, red, 0.0f, 0.0f);      // part of a block: clone
                    SvaConcurrentArray copyOfCopy = copy;        // shares the clones
                    copyOfCopy.recolor(101, 1, 0.0f, 1.0f, 0.0f);
                    for (int i = 0; i <= count; ++i) {
                        SvaConcurrentVertex expected = svaConcurrentVertex(i == count ? count + t : i);
                        const bool recoloured = (i >= 3072 && i < 6144) || (i >= 100 && i < 110);
                        if (recoloured) {
                            expected.color = {redByte, 0, 0};
                        }
                        if (!svaConcurrentSame(copy.vertexAt(static_cast<std::uint64_t>(i)), expected)) {
                            ++failures;
                        }
                        if (i == 101) {
                            expected.color = {0, 255, 0};
                        }
                        if (!svaConcurrentSame(copyOfCopy.vertexAt(static_cast<std::uint64_t>(i)), expected)) {
                            ++failures;
                        }
                    }
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        stop = true;
        reader.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(readerMismatches.load(), 0);
        EXPECT_EQ(svaConcurrentMismatches(source, count), 0);
        EXPECT_EQ(budget->state->denied.load(), 0u);
    }
    EXPECT_EQ(budget->state->used.load(), 0u);
}

} // namespace
