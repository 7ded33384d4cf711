#include "core/spatial/index/RTreeBoxScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace Vantrel::Core::Spatial::RTree {
namespace {

using Kernel = RTreeBoxScan::Kernel;

// The plain closed test every kernel must reproduce.
std::vector<int> expectedHits(const std::vector<double> (&boxes)[4], qsizetype count, const double* query)
{
    std::vector<int> hits;
    for (qsizetype i = 0; i < count; ++i) {
        if (boxes[2][i] >= query[0] && boxes[0][i] <= query[2] && boxes[3][i] >= query[1] && boxes[1][i] <= query[3])
            hits.push_back(int(i));
    }
    return hits;
}

TEST(RTreeBoxScan, EveryKernelMatchesThePlainTest)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> position(0, 100);
    std::uniform_real_distribution<double> side(0, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    std::vector<double> boxes[4]; // xMin, yMin, xMax, yMax
    for (int i = 0; i < RTreeBoxScan::BlockSize; ++i) {
        const double x = position(random);
        const double y = position(random);
        double b[4] = {x, y, x + side(random), y + side(random)};
        if (i % 37 == 5)
            b[i % 4] = nan; // one NaN bound never matches
        if (i % 53 == 7)
            b[0] = -inf, b[2] = inf;
        for (int k = 0; k < 4; ++k)
            boxes[k].push_back(b[k]);
    }
    const double queries[][4] = {
        {10, 10, 30, 30}, {0, 0, 100, 100}, {50, 50, 50, 50}, {-5, -5, -1, -1}, {20, 0, 20, 200},
        // The edges of box 0 exactly.
        {boxes[2][0], boxes[3][0], boxes[2][0] + 1, boxes[3][0] + 1},
    };
    for (Kernel kernel : {Kernel::Scalar, Kernel::Avx2, Kernel::Avx512}) {
        if (!RTreeBoxScan::isSupported(kernel)) {
            std::printf("kernel %d not supported here\n", int(kernel));
            continue;
        }
        for (const auto& query : queries) {
            // Every length, so that each unrolled loop and its tail run.
            for (qsizetype count : {0, 1, 3, 4, 15, 16, 17, 31, 32, 33, 63, 64, 100, 511, 512}) {
                quint16 hits[RTreeBoxScan::BlockSize];
                const int found = RTreeBoxScan::scanWith(kernel, boxes[0].data(), boxes[1].data(), boxes[2].data(),
                                                         boxes[3].data(), count, query, hits);
                const std::vector<int> got(hits, hits + found);
                EXPECT_EQ(got, expectedHits(boxes, count, query)) << int(kernel) << " count " << count;
                EXPECT_EQ(RTreeBoxScan::scan(boxes[0].data(), boxes[1].data(), boxes[2].data(), boxes[3].data(),
                                             count, query, hits),
                          found);
            }
        }
    }
    EXPECT_TRUE(RTreeBoxScan::isSupported(Kernel::Scalar));
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
