#include "core/services/routing/RoutingNode.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Routing;

namespace {

TEST(RoutingNode, Defaults)
{
    const RoutingNode node;
    EXPECT_EQ(node.id, -1);
    EXPECT_TRUE(node.name.isEmpty());
    EXPECT_TRUE(node.position.isNull());
    EXPECT_EQ(node.demand, 0.0);
    EXPECT_EQ(node.serviceTime, 0.0);
    EXPECT_TRUE(node.timeWindow.isOpen());
    EXPECT_TRUE(node.attributes.isEmpty());
    EXPECT_FALSE(node.isDepot());
}

TEST(RoutingNode, DepotFollowsAttribute)
{
    struct Case {
        QVariant value;
        bool depot;
    };
    const Case cases[] = {
        { QVariant(true), true },
        { QVariant(1), true },
        { QVariant(QStringLiteral("true")), true },
        { QVariant(false), false },
        { QVariant(0), false },
        { QVariant(QStringLiteral("false")), false },
    };
    for (const Case& c : cases) {
        RoutingNode node;
        node.attributes.insert(QStringLiteral("depot"), c.value);
        EXPECT_EQ(node.isDepot(), c.depot) << c.value.toString().toStdString();
    }
}

} // namespace
