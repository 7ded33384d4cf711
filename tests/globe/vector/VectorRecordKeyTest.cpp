#include "globe/vector/VectorRecordKey.h"

#include <gtest/gtest.h>

#include <climits>

namespace Vantrel3D::GlobeRuntime {
namespace {

TEST(VectorRecordKey, WritesTheIdAsQStringNumberDoes)
{
    for (const int id : {0, 7, 9, 10, 99, 100, 123'456, 999'999, 1'000'000, INT_MAX, -1, -10, -987'654, INT_MIN}) {
        SCOPED_TRACE(id);
        const QString key = vectorRecordKey(id);
        EXPECT_EQ(key, QString::number(id));
        EXPECT_EQ(key.size(), QString::number(id).size());
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
