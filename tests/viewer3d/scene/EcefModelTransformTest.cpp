#include "viewer3d/scene/EcefModelTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {
std::string verdict(const std::array<double, 16>& m)
{
    try {
        validateEcefModelTransform(m);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}
constexpr std::array<double, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
} // namespace

TEST(EcefModelTransform, Table)
{
    struct Case {
        const char* name;
        int index;
        double value;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"identity", -1, 0, "ok"},
        {"translation", 12, 6378137.0, "ok"},
        {"mirror", 0, -1.0, "ok"},
        {"tiny determinant", 5, 1e-300, "ok"},
        {"m15 is 2", 15, 2.0, "Tile transform must be nonsingular affine"},
        {"m3 non-zero", 3, 1e-12, "Tile transform must be nonsingular affine"},
        {"m11 non-zero", 11, 1.0, "Tile transform must be nonsingular affine"},
        {"zero column", 10, 0.0, "Tile transform must be nonsingular affine"},
        {"nan translation", 13, nan, "Non-finite tile transform"},
        {"infinite scale", 0, INFINITY, "Non-finite tile transform"},
    };
    for (const Case& c : cases) {
        auto m = identity;
        if (c.index >= 0)
            m[c.index] = c.value;
        EXPECT_EQ(verdict(m), c.expected) << c.name;
    }
    // Finite elements whose determinant overflows.
    auto huge = identity;
    huge[0] = huge[5] = huge[10] = 1e200;
    EXPECT_EQ(verdict(huge), "Tile transform must be nonsingular affine");
}
