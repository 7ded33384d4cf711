#include "viewer3d/viewport/ViewportBudgetMath.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace Vantrel3D;

std::string viewportBudgetMathError(std::uint64_t main, std::uint64_t secondary, std::uint64_t hierarchy)
{
    try {
        cpuGeometryCopyBytes(main, secondary, hierarchy);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

TEST(ViewportBudgetMath, VertexBytesOverflowIsEmpty)
{
    EXPECT_EQ(geometryVertexBytes(10, 5), std::optional<std::uint64_t>(15 * 72));
    EXPECT_EQ(geometryVertexBytes(0, 0), std::optional<std::uint64_t>(0));
    EXPECT_EQ(geometryVertexBytes(UINT64_MAX / 72, 0), std::optional<std::uint64_t>(UINT64_MAX / 72 * 72));
    EXPECT_FALSE(geometryVertexBytes(UINT64_MAX / 72 + 1, 0));
    EXPECT_FALSE(geometryVertexBytes(UINT64_MAX, 1));
}

TEST(ViewportBudgetMath, CopyBytesNameTheOverflowingTerm)
{
    EXPECT_EQ(cpuGeometryCopyBytes(3, 2, 100), 5u * 72 + 100);
    EXPECT_EQ(viewportBudgetMathError(UINT64_MAX, 1, 0), "CPU geometry size overflow.");
    EXPECT_EQ(viewportBudgetMathError(UINT64_MAX / 72 + 1, 0, 0), "CPU geometry size overflow.");
    EXPECT_EQ(viewportBudgetMathError(1, 0, UINT64_MAX - 71), "CPU metadata copy size overflow.");
    EXPECT_EQ(viewportBudgetMathError(1, 0, UINT64_MAX - 72), "");
}

TEST(ViewportBudgetMath, CpuFitIsTakenTermByTerm)
{
    struct Case {
        std::uint64_t current, demand, candidate, copy, limit;
        bool fits;
    };
    const Case cases[] = {
        {10, 20, 30, 40, 100, true},
        {10, 20, 30, 41, 100, false},
        {0, 0, 0, 0, 0, true},
        // A wrapping sum must not pass.
        {UINT64_MAX, 2, 0, 0, 100, false},
        {50, UINT64_MAX, 0, 0, UINT64_MAX, false},
        {0, 0, 0, UINT64_MAX, UINT64_MAX, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpuGeometryFits(c.current, c.demand, c.candidate, c.copy, c.limit), c.fits)
            << c.current << " " << c.demand << " " << c.candidate << " " << c.copy << " " << c.limit;
}

TEST(ViewportBudgetMath, MebibytesAreFixedPoint)
{
    EXPECT_EQ(mebibytesText(448ull << 20, 1), QStringLiteral("448.0"));
    EXPECT_EQ(mebibytesText(1572912, 1), QStringLiteral("1.5"));
    EXPECT_EQ(mebibytesText(1u << 20, 2), QStringLiteral("1.00"));
    EXPECT_EQ(mebibytesText(0, 2), QStringLiteral("0.00"));
    EXPECT_EQ(mebibytesText(1310720, 2), QStringLiteral("1.25"));
}

} // namespace
