#include "globe/vector/VectorPartCellKey.h"

#include "globe/vector/SphereGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace Vantrel3D::GlobeRuntime {
namespace {

TEST(VectorPartCellKeyTest, KeysOfTheCellAVertexFallsIn)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Vec3 v;
        const char* key;
    } cases[] = {
        {{0, 0, 1}, "cell-v1/100/18000/17999"},
        {{1, 0, 0}, "cell-v1/100/18000/09000"},
        {{0, 0, -2}, "cell-v1/100/18000/00000"},
        {{-1, 0, 0}, "cell-v1/100/00000/09000"}, // longitude 180 becomes -180
        {{-1, -1e-300, 0}, "cell-v1/100/00000/09000"},
        {unitVector(-73.98765, 40.74839), "cell-v1/100/10601/13074"},
        {unitVector(179.995, -89.995), "cell-v1/100/35999/00000"},
        {unitVector(0.07, -0.33), "cell-v1/100/18007/08967"},
        {{0, 0, 0}, ""},
        {{nan, 0, 0}, ""},
        {{1e-13, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(vectorPartCellKey(c.v), QString::fromUtf8(c.key));
    }
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
