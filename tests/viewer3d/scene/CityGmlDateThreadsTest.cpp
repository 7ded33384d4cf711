#include "viewer3d/scene/CityGmlDate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Its own test binary, so that these threads make the first call.
TEST(CityGmlDateThreads, FirstUseFromEightThreads)
{
    std::atomic<int> ready {0};
    std::atomic<int> valid {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 8) {
            }
            for (int i = 0; i < 100; ++i) {
                if (Vantrel3D::citygml_detail::parseDate(QStringLiteral("2020-05-01+02:00")).isValid())
                    ++valid;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(valid.load(), 800);
}

} // namespace
