#include "core/services/routing/RoutingTimeWindow.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Vantrel::Core::Routing;

namespace {

TEST(RoutingTimeWindow, DefaultIsOpen)
{
    const RoutingTimeWindow window;
    EXPECT_EQ(window.start, 0.0);
    EXPECT_EQ(window.end, 1.7976931348623157e308);
    EXPECT_TRUE(window.isOpen());
    EXPECT_FALSE(RoutingTimeWindow(0.0, 10.0).isOpen());
}

TEST(RoutingTimeWindow, ContainsIsInclusive)
{
    const RoutingTimeWindow window(10.0, 20.0);
    struct Case {
        double t;
        bool inside;
    };
    const Case cases[] = {
        { 10.0, true }, { 20.0, true }, { 15.0, true }, { 9.999, false },
        { 20.001, false }, { std::numeric_limits<double>::quiet_NaN(), false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window.contains(c.t), c.inside) << c.t;
    }
}

} // namespace
