#include "core/foundation/operations/VantrelOperation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

TEST(VantrelOperation, SizeAndVersion)
{
    EXPECT_EQ(VantrelOperation_ContextSize(), 80);
    EXPECT_EQ(VantrelOperation_ContextSize(), static_cast<int32_t>(sizeof(VantrelOperationContextV1)));
    EXPECT_EQ(VantrelOperation_ContextVersion(), 1);
}

TEST(VantrelOperation, NullRecordIsInvalid)
{
    EXPECT_EQ(VantrelOperation_ValidateContextV1(nullptr), 0);
}

TEST(VantrelOperation, ValidatesEveryField)
{
    using Record = VantrelOperationContextV1;
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* what;
        void (*change)(Record&, double nan);
        int32_t expected;
    } cases[] = {
        {"all limits 0", [](Record&, double) {}, 1},
        {"positive limits", [](Record& r, double) {
             r.maximumMemoryBytes = 1; r.maximumOutputRows = 2; r.maximumRuntimeMilliseconds = 3;
             r.maximumNetworkBytes = 4; r.maximumSpatialArea = 0.5; }, 1},
        {"size 79", [](Record& r, double) { r.structSize = 79; }, 0},
        {"size 0", [](Record& r, double) { r.structSize = 0; }, 0},
        {"size 4096", [](Record& r, double) { r.structSize = 4096; }, 1},
        {"size 0xFFFFFFFF compared unsigned", [](Record& r, double) { r.structSize = 0xFFFFFFFFu; }, 1},
        {"version 0", [](Record& r, double) { r.version = 0; }, 0},
        {"version 2", [](Record& r, double) { r.version = 2; }, 0},
        {"negative memory", [](Record& r, double) { r.maximumMemoryBytes = -1; }, 0},
        {"negative rows", [](Record& r, double) { r.maximumOutputRows = -1; }, 0},
        {"negative runtime", [](Record& r, double) { r.maximumRuntimeMilliseconds = -1; }, 0},
        {"negative network", [](Record& r, double) { r.maximumNetworkBytes = -1; }, 0},
        {"negative area", [](Record& r, double) { r.maximumSpatialArea = -0.5; }, 0},
        {"NaN area", [](Record& r, double nan) { r.maximumSpatialArea = nan; }, 0},
        {"negative zero area", [](Record& r, double) { r.maximumSpatialArea = -0.0; }, 1},
    };
    for (const auto& c : cases) {
        Record record;
        std::memset(&record, 0, sizeof record);
        record.structSize = 80;
        record.version = 1;
        c.change(record, NaN);
        EXPECT_EQ(VantrelOperation_ValidateContextV1(&record), c.expected) << c.what;
    }
}

TEST(VantrelOperation, BytesBeyondEightyAreIgnored)
{
    std::vector<unsigned char> storage(4096, 0xAB);
    VantrelOperationContextV1 record;
    std::memset(&record, 0, sizeof record);
    record.structSize = 4096;
    record.version = 1;
    std::memcpy(storage.data(), &record, sizeof record);
    EXPECT_EQ(VantrelOperation_ValidateContextV1(reinterpret_cast<const VantrelOperationContextV1*>(storage.data())), 1);
}
