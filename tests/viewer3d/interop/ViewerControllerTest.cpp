#include "tests/viewer3d/interop/InteropTestThreads.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerNotifications.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QWindow>

#include <memory>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::NotificationBridge;
using Vantrel3D::TerrainClickBridge;
using Vantrel3D::ViewerController;
using Vantrel3D::VulkanViewport;

enum class ControllerTestKind { Selection, Scene, Terrain };

const char* controllerTestKindName(ControllerTestKind kind)
{
    switch (kind) {
    case ControllerTestKind::Selection:
        return "selection";
    case ControllerTestKind::Scene:
        return "scene";
    case ControllerTestKind::Terrain:
        return "terrain";
    }
    return "?";
}

class ViewerControllerTest : public ::testing::TestWithParam<ControllerTestKind> {
protected:
    std::unique_ptr<QWindow> window{Vantrel3D::createViewerWindow(nullptr)};
    std::vector<std::string> log;

    VulkanViewport& viewport() { return *dynamic_cast<VulkanViewport*>(window.get()); }

    // Adds a handler of the test's kind that logs `name` and then runs `then`.
    void add(ViewerController& controller, std::string name, std::function<void()> then = {})
    {
        add(GetParam(), controller, std::move(name), std::move(then));
    }
    void add(ControllerTestKind kind, ViewerController& controller, std::string name, std::function<void()> then = {})
    {
        auto record = [this, name, then] {
            log.push_back(name);
            if (then)
                then();
        };
        switch (kind) {
        case ControllerTestKind::Selection:
            controller.addSelectionChangedHandler(record);
            break;
        case ControllerTestKind::Scene:
            controller.addSceneChangedHandler(record);
            break;
        case ControllerTestKind::Terrain:
            controller.addTerrainQueryClickedHandler([record](QPointF position) {
                EXPECT_EQ(position, QPointF(7, 9));
                record();
            });
            break;
        }
    }
    // What the viewport does when the state of the kind changes.
    void fire() { fire(GetParam()); }
    void fire(ControllerTestKind kind)
    {
        Vantrel3D::ViewportNotifications& callbacks = viewport().notifications;
        switch (kind) {
        case ControllerTestKind::Selection:
            if (callbacks.selectionChanged)
                callbacks.selectionChanged();
            break;
        case ControllerTestKind::Scene:
            if (callbacks.sceneChanged)
                callbacks.sceneChanged();
            break;
        case ControllerTestKind::Terrain:
            if (callbacks.terrainQueryClicked)
                callbacks.terrainQueryClicked(QPointF(7, 9));
            break;
        }
    }
    std::vector<std::string> fireAndTakeLog()
    {
        log.clear();
        fire();
        return std::exchange(log, {});
    }
    // The viewport's own callback, installed before any controller.
    void installOriginal()
    {
        Vantrel3D::ViewportNotifications& callbacks = viewport().notifications;
        callbacks.selectionChanged = [this] { log.push_back("original"); };
        callbacks.sceneChanged = [this] { log.push_back("original"); };
        callbacks.terrainQueryClicked = [this](QPointF) { log.push_back("original"); };
    }
    // Bridges at the head of the kind's slot, and whether anything but a
    // bridge lies below them.
    int bridgeCount(bool* foreignTail = nullptr)
    {
        int count = 0;
        bool tail = false;
        if (GetParam() == ControllerTestKind::Terrain) {
            const std::function<void(QPointF)>* slot = &viewport().notifications.terrainQueryClicked;
            while (const auto* bridge = slot->target<TerrainClickBridge>()) {
                ++count;
                slot = &bridge->previous;
            }
            tail = bool(*slot);
        } else {
            const std::function<void()>* slot = GetParam() == ControllerTestKind::Selection
                ? &viewport().notifications.selectionChanged
                : &viewport().notifications.sceneChanged;
            while (const auto* bridge = slot->target<NotificationBridge>()) {
                EXPECT_EQ(bridge->kind, GetParam() == ControllerTestKind::Selection ? 0 : 1);
                ++count;
                slot = &bridge->previous;
            }
            tail = bool(*slot);
        }
        if (foreignTail)
            *foreignTail = tail;
        return count;
    }
};

using Log = std::vector<std::string>;

TEST_P(ViewerControllerTest, TwoControllersBothReceiveEarlierFirst)
{
    installOriginal();
    ViewerController earlier(window.get());
    ViewerController later(window.get());
    add(earlier, "earlier 1");
    add(later, "later 1");
    add(earlier, "earlier 2");
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "earlier 1", "earlier 2", "later 1"}));
    bool foreignTail = false;
    EXPECT_EQ(bridgeCount(&foreignTail), 2);
    EXPECT_TRUE(foreignTail);
}

TEST_P(ViewerControllerTest, OnlyTheKindsHandlersRun)
{
    ViewerController controller(window.get());
    for (ControllerTestKind kind :
         {ControllerTestKind::Selection, ControllerTestKind::Scene, ControllerTestKind::Terrain})
        add(kind, controller, controllerTestKindName(kind));
    EXPECT_EQ(fireAndTakeLog(), (Log{controllerTestKindName(GetParam())}));
}

TEST_P(ViewerControllerTest, DestroyingTheLaterStripsItsBridge)
{
    installOriginal();
    ViewerController earlier(window.get());
    add(earlier, "earlier");
    {
        ViewerController later(window.get());
        add(later, "later");
        EXPECT_EQ(bridgeCount(), 2);
    }
    EXPECT_EQ(bridgeCount(), 1);
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "earlier"}));
}

TEST_P(ViewerControllerTest, DestroyingTheEarlierLeavesAnInertBridge)
{
    installOriginal();
    auto earlier = std::make_unique<ViewerController>(window.get());
    ViewerController later(window.get());
    add(*earlier, "earlier");
    add(later, "later");
    earlier.reset();
    EXPECT_EQ(bridgeCount(), 2);
    // The inert bridge still passes the call on to the viewport's callback.
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "later"}));
}

TEST_P(ViewerControllerTest, LastControllerGoneRestoresTheViewportsCallback)
{
    installOriginal();
    auto earlier = std::make_unique<ViewerController>(window.get());
    auto later = std::make_unique<ViewerController>(window.get());
    earlier.reset();
    later.reset();
    bool foreignTail = false;
    EXPECT_EQ(bridgeCount(&foreignTail), 0);
    EXPECT_TRUE(foreignTail);
    EXPECT_EQ(fireAndTakeLog(), (Log{"original"}));

    // Without a callback of its own the slot ends up empty again.
    viewport().notifications = {};
    { ViewerController only(window.get()); }
    EXPECT_FALSE(viewport().notifications.selectionChanged);
    EXPECT_FALSE(viewport().notifications.sceneChanged);
    EXPECT_FALSE(viewport().notifications.terrainQueryClicked);
}

TEST_P(ViewerControllerTest, NewControllerStripsExpiredBridgesFirst)
{
    auto earlier = std::make_unique<ViewerController>(window.get());
    auto middle = std::make_unique<ViewerController>(window.get());
    earlier.reset();
    // `middle` is live at the head: the expired bridge below stays.
    ViewerController later(window.get());
    EXPECT_EQ(bridgeCount(), 3);
    middle.reset();
    EXPECT_EQ(bridgeCount(), 3);
    ViewerController last(window.get());
    EXPECT_EQ(bridgeCount(), 4);
    add(last, "last");
    EXPECT_EQ(fireAndTakeLog(), (Log{"last"}));
}

TEST_P(ViewerControllerTest, EmptyHandlerIsIgnored)
{
    ViewerController controller(window.get());
    controller.addSelectionChangedHandler({});
    controller.addSceneChangedHandler({});
    controller.addTerrainQueryClickedHandler({});
    add(controller, "after");
    // A stored empty handler would throw std::bad_function_call here.
    EXPECT_EQ(fireAndTakeLog(), (Log{"after"}));
}

TEST_P(ViewerControllerTest, HandlerAddedInsideAHandlerRunsFromTheNextNotification)
{
    ViewerController controller(window.get());
    bool added = false;
    add(controller, "first", [&] {
        if (!added) {
            added = true;
            add(controller, "added");
        }
    });
    EXPECT_EQ(fireAndTakeLog(), (Log{"first"}));
    EXPECT_EQ(fireAndTakeLog(), (Log{"first", "added"}));
}

TEST_P(ViewerControllerTest, HandlerDestroyingItsOwnControllerStopsItsHandlers)
{
    installOriginal();
    ViewerController before(window.get());
    auto doomed = std::make_unique<ViewerController>(window.get());
    ViewerController after(window.get());
    add(before, "before");
    add(*doomed, "doomed 1", [&] { doomed.reset(); });
    add(*doomed, "doomed 2");
    add(after, "after");
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "before", "doomed 1", "after"}));
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "before", "after"}));
}

TEST_P(ViewerControllerTest, HandlerDestroyingTheHeadControllerItRunsIn)
{
    // The doomed controller is the newest: its bridge heads the slot while it
    // delivers. Its end must not disturb the delivery in progress.
    installOriginal();
    ViewerController before(window.get());
    auto doomed = std::make_unique<ViewerController>(window.get());
    add(before, "before");
    add(*doomed, "doomed 1", [&] { doomed.reset(); });
    add(*doomed, "doomed 2");
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "before", "doomed 1"}));
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "before"}));
    EXPECT_EQ(bridgeCount(), 2);
    // The next unbinding strips both.
    { ViewerController passing(window.get()); }
    EXPECT_EQ(bridgeCount(), 1);
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "before"}));
}

TEST_P(ViewerControllerTest, EarlierHandlerDestroyingTheLaterControllerMidDelivery)
{
    // The later controller's bridge is stripped from the slot while it waits
    // for its previous callback to return: it must not touch itself after.
    installOriginal();
    auto earlier = std::make_unique<ViewerController>(window.get());
    auto later = std::make_unique<ViewerController>(window.get());
    add(*earlier, "earlier 1", [&] { later.reset(); });
    add(*earlier, "earlier 2");
    add(*later, "later");
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "earlier 1", "earlier 2"}));
    EXPECT_EQ(later, nullptr);
    EXPECT_EQ(bridgeCount(), 1);
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "earlier 1", "earlier 2"}));

    // And the same with the earlier controller destroying both.
    later = std::make_unique<ViewerController>(window.get());
    add(*later, "later");
    add(*earlier, "earlier 3", [&] {
        later.reset();
        earlier.reset();
    });
    EXPECT_EQ(fireAndTakeLog(), (Log{"original", "earlier 1", "earlier 2", "earlier 3"}));
    EXPECT_EQ(earlier, nullptr);
    EXPECT_EQ(fireAndTakeLog(), (Log{"original"}));
}

TEST_P(ViewerControllerTest, HandlerExceptionPropagatesAndReleasesTheDelivery)
{
    ViewerController controller(window.get());
    bool thrown = false;
    add(controller, "thrower", [&] {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("handler failed");
        }
    });
    add(controller, "second");
    EXPECT_THROW(fire(), std::runtime_error);
    EXPECT_EQ(fireAndTakeLog(), (Log{"thrower", "second"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ViewerControllerTest,
                         ::testing::Values(ControllerTestKind::Selection, ControllerTestKind::Scene,
                                           ControllerTestKind::Terrain),
                         [](const ::testing::TestParamInfo<ControllerTestKind>& info) {
                             return std::string(controllerTestKindName(info.param));
                         });

class ViewerControllerBindingTest : public ::testing::Test {
protected:
    std::unique_ptr<QWindow> window{Vantrel3D::createViewerWindow(nullptr)};
    VulkanViewport& viewport() { return *dynamic_cast<VulkanViewport*>(window.get()); }

    static void foreignSelection() {}
    static void foreignScene() {}
    static void foreignTerrain(QPointF) {}

    void installForeign()
    {
        viewport().notifications.selectionChanged = &foreignSelection;
        viewport().notifications.sceneChanged = &foreignScene;
        viewport().notifications.terrainQueryClicked = &foreignTerrain;
    }
    void expectForeignUnchanged()
    {
        const Vantrel3D::ViewportNotifications& callbacks = viewport().notifications;
        ASSERT_NE(callbacks.selectionChanged.target<void (*)()>(), nullptr);
        EXPECT_EQ(*callbacks.selectionChanged.target<void (*)()>(), &foreignSelection);
        ASSERT_NE(callbacks.sceneChanged.target<void (*)()>(), nullptr);
        EXPECT_EQ(*callbacks.sceneChanged.target<void (*)()>(), &foreignScene);
        ASSERT_NE(callbacks.terrainQueryClicked.target<void (*)(QPointF)>(), nullptr);
        EXPECT_EQ(*callbacks.terrainQueryClicked.target<void (*)(QPointF)>(), &foreignTerrain);
    }
};

std::string controllerBindingMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no std::logic_error";
}

TEST_F(ViewerControllerBindingTest, ConstructingFromAWorkerThreadThrows)
{
    installForeign();
    QWindow* target = window.get();
    EXPECT_EQ(Vantrel3D::Testing::messageFromWorkerThread([target] { ViewerController controller(target); }),
              "Viewer requires the GUI application thread");
    expectForeignUnchanged();
}

TEST_F(ViewerControllerBindingTest, WindowOfAnotherThreadIsRefused)
{
    installForeign();
    viewport().demandTimer.stop();
    {
        Vantrel3D::Testing::LentToWorkerThread lent(*window);
        EXPECT_EQ(controllerBindingMessage([&] { ViewerController controller(window.get()); }),
                  "Expected an SDK viewer window on the GUI thread");
    }
    viewport().demandTimer.start();
    expectForeignUnchanged();
}

TEST_F(ViewerControllerBindingTest, NonViewerWindowIsRefused)
{
    QWindow plain;
    EXPECT_EQ(controllerBindingMessage([&] { ViewerController controller(&plain); }),
              "Expected an SDK viewer window on the GUI thread");
    EXPECT_EQ(controllerBindingMessage([] { ViewerController controller(nullptr); }),
              "Expected an SDK viewer window on the GUI thread");
}

TEST_F(ViewerControllerBindingTest, MembersFromAWorkerThreadThrow)
{
    ViewerController controller(window.get());
    const std::string gui = "Viewer requires the GUI application thread";
    using Vantrel3D::Testing::messageFromWorkerThread;
    EXPECT_EQ(messageFromWorkerThread([&] { controller.addSelectionChangedHandler([] {}); }), gui);
    EXPECT_EQ(messageFromWorkerThread([&] { controller.addSceneChangedHandler([] {}); }), gui);
    EXPECT_EQ(messageFromWorkerThread([&] { controller.addTerrainQueryClickedHandler([](QPointF) {}); }), gui);
}

TEST_F(ViewerControllerBindingTest, AfterTheWindowIsDeletedMembersThrowAndTheDestructorSucceeds)
{
    auto controller = std::make_unique<ViewerController>(window.get());
    int calls = 0;
    controller->addSceneChangedHandler([&] { ++calls; });
    window.reset();
    const std::string destroyed = "Viewer window has been destroyed";
    EXPECT_EQ(controllerBindingMessage([&] { controller->addSceneChangedHandler([] {}); }), destroyed);
    EXPECT_EQ(controllerBindingMessage([&] { controller->addSelectionChangedHandler([] {}); }), destroyed);
    EXPECT_EQ(controllerBindingMessage([&] { controller->addTerrainQueryClickedHandler([](QPointF) {}); }),
              destroyed);
    // Also empty handlers: the rule comes first.
    EXPECT_EQ(controllerBindingMessage([&] { controller->addSceneChangedHandler({}); }), destroyed);
    controller.reset();
    EXPECT_EQ(calls, 0);
}

TEST_F(ViewerControllerBindingTest, ControllersOnSeveralWindowsAreIndependent)
{
    std::unique_ptr<QWindow> other(Vantrel3D::createModelPreviewWindow(nullptr));
    ViewerController first(window.get());
    ViewerController second(other.get());
    int firstCalls = 0;
    int secondCalls = 0;
    first.addSelectionChangedHandler([&] { ++firstCalls; });
    second.addSelectionChangedHandler([&] { ++secondCalls; });
    viewport().notifications.selectionChanged();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    dynamic_cast<VulkanViewport&>(*other).notifications.selectionChanged();
    EXPECT_EQ(secondCalls, 1);
}

} // namespace
