#include "viewer3d/interop/ViewerNotifications.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Vantrel3D::NotificationBridge;
using Vantrel3D::Notifications;
using Vantrel3D::TerrainClickBridge;

std::vector<std::string> notificationsTestLog;

void notificationsTestOriginal()
{
    notificationsTestLog.push_back("original");
}

TEST(ViewerNotifications, StrippingStopsAtTheFirstLiveBridgeOrForeignCallable)
{
    auto live = std::make_shared<Notifications>();
    std::weak_ptr<Notifications> expired;
    {
        auto gone = std::make_shared<Notifications>();
        expired = gone;
    }
    // Head expired, then a live bridge, then an expired one, then a foreign
    // callable: only the head goes.
    std::function<void()> slot = notificationsTestOriginal;
    slot = NotificationBridge{std::move(slot), expired, 0};
    slot = NotificationBridge{std::move(slot), live, 0};
    slot = NotificationBridge{std::move(slot), expired, 0};
    Vantrel3D::stripExpiredBridges(slot);
    auto* head = slot.target<NotificationBridge>();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->notifications.lock(), live);
    auto* inner = head->previous.target<NotificationBridge>();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->notifications.expired());

    // With the live one gone too, everything down to the foreign callable
    // goes.
    live.reset();
    Vantrel3D::stripExpiredBridges(slot);
    ASSERT_NE(slot.target<void (*)()>(), nullptr);
    EXPECT_EQ(*slot.target<void (*)()>(), &notificationsTestOriginal);

    // Stripping a slot of expired bridges over nothing leaves it empty.
    std::function<void(QPointF)> terrain = TerrainClickBridge{{}, expired};
    terrain = TerrainClickBridge{std::move(terrain), expired};
    Vantrel3D::stripExpiredBridges(terrain);
    EXPECT_FALSE(terrain);
}

TEST(ViewerNotifications, BridgeCallsThePreviousCallbackThenItsKindsHandlers)
{
    notificationsTestLog.clear();
    auto notifications = std::make_shared<Notifications>();
    notifications->selectionChanged.push_back([] { notificationsTestLog.push_back("selection"); });
    notifications->sceneChanged.push_back([] { notificationsTestLog.push_back("scene"); });
    notifications->terrainQueryClicked.push_back([](QPointF position) {
        notificationsTestLog.push_back("terrain " + std::to_string(position.x()) + " " + std::to_string(position.y()));
    });
    std::function<void()> selection = NotificationBridge{notificationsTestOriginal, notifications, 0};
    std::function<void()> scene = NotificationBridge{{}, notifications, 1};
    std::function<void(QPointF)> terrain = TerrainClickBridge{
        [](QPointF) { notificationsTestLog.push_back("terrain original"); }, notifications};
    selection();
    scene();
    terrain(QPointF(1.5, -2.0));
    EXPECT_EQ(notificationsTestLog, (std::vector<std::string>{"original", "selection", "scene", "terrain original",
                                                              "terrain 1.500000 -2.000000"}));

    // An expired bridge still passes the call on, and calls nothing else.
    notificationsTestLog.clear();
    notifications.reset();
    selection();
    scene();
    terrain(QPointF());
    EXPECT_EQ(notificationsTestLog, (std::vector<std::string>{"original", "terrain original"}));
}

} // namespace
