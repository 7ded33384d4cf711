#include "viewer3d/geometry/LargeBufferReserve.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using Vantrel3D::reserveLargeBuffer;

namespace {

struct Record {
    std::uint64_t a = 0;
    double b = 0.0;
    float c[3] = {0.0f, 0.0f, 0.0f};
};

} // namespace

// The scene's memory budget reads capacities, so the advised growth must end
// with exactly the capacity std::vector::reserve gives, the elements intact.
TEST(LargeBufferReserve, EndsWithTheCapacityOfReserveAndKeepsTheElements)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t request;
    };
    const Case cases[] = {
        {"empty, small", 0, 10},
        {"filled, small", 7, 100},
        {"empty, many huge pages", 0, std::size_t(40) << 20 >> 5},
        {"filled, many huge pages", 100000, std::size_t(40) << 20 >> 5},
        {"request below the capacity", 50, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Record> plain;
        std::vector<Record> advised;
        for (std::size_t i = 0; i < c.size; ++i) {
            const Record r{i, double(i) * 0.5, {float(i), 1.0f, -float(i)}};
            plain.push_back(r);
            advised.push_back(r);
        }
        plain.shrink_to_fit();
        advised.shrink_to_fit();
        plain.reserve(c.request);
        reserveLargeBuffer(advised, c.request);
        EXPECT_EQ(advised.capacity(), plain.capacity());
        ASSERT_EQ(advised.size(), c.size);
        for (std::size_t i = 0; i < c.size; ++i) {
            ASSERT_EQ(advised[i].a, i);
            ASSERT_EQ(advised[i].b, double(i) * 0.5);
            ASSERT_EQ(advised[i].c[2], -float(i));
        }
        // The new storage takes writes over its whole capacity.
        advised.resize(advised.capacity());
        advised.back().a = 42;
        EXPECT_EQ(advised.back().a, 42u);
    }
}
