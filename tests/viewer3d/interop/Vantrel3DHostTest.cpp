// What a C host cannot reach of a Vantrel3D_* viewer handle: its event
// filter, calls from another thread and clicks deferred past Destroy.
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTouchEvent>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

class Vantrel3DHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = Vantrel3D::Testing::vulkanPlatformSkipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        parent.resize(320, 240);
        parent.create();
        handle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        ASSERT_NE(handle, nullptr) << Vantrel3D_LastError();
    }

    void TearDown() override
    {
        if (handle)
            EXPECT_EQ(Vantrel3D_Destroy(handle), 1);
    }

    // The handle is the host's address as a QObject.
    QObject* host() const { return static_cast<QObject*>(handle); }

    QVariantAnimation* animation() const { return host()->findChild<QVariantAnimation*>(); }

    // The viewer window embedded in `parent`.
    Vantrel3D::VulkanViewport* viewer() const
    {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->parent() && window->parent()->winId() == parent.winId())
                return dynamic_cast<Vantrel3D::VulkanViewport*>(window);
        }
        return nullptr;
    }

    void startAnimation() const
    {
        animation()->setStartValue(0.0);
        animation()->setEndValue(1.0);
        animation()->setDuration(600000);
        animation()->start();
        ASSERT_EQ(animation()->state(), QAbstractAnimation::Running);
    }

    std::array<float, 6> camera() const
    {
        std::array<float, 6> values{};
        EXPECT_EQ(Vantrel3D_GetCamera(handle, values.data()), 1);
        return values;
    }

    // Pumps events until `done` holds (bounded); false on timeout.
    static bool pumpUntil(const std::function<bool()>& done) { return Vantrel::Support::waitUntil(done); }

    QWindow parent;
    void* handle = nullptr;
};

TEST_F(Vantrel3DHostTest, InputStopsAnAnimatedMoveAndIsNeverConsumed)
{
    ASSERT_NE(animation(), nullptr);
    Vantrel3D::VulkanViewport* window = viewer();
    ASSERT_NE(window, nullptr);

    const QPointF at(10.0, 10.0);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QTouchEvent touch(QEvent::TouchBegin);
    for (QEvent* event : std::initializer_list<QEvent*>{&wheel, &press, &key, &touch}) {
        SCOPED_TRACE(int(event->type()));
        startAnimation();
        EXPECT_FALSE(host()->eventFilter(window, event));
        EXPECT_EQ(animation()->state(), QAbstractAnimation::Stopped);
    }

    // Other events leave the move running.
    startAnimation();
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(host()->eventFilter(window, &move));
    EXPECT_EQ(animation()->state(), QAbstractAnimation::Running);

    // The filter sits on the viewer window itself.
    QWheelEvent delivered(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &delivered);
    EXPECT_EQ(animation()->state(), QAbstractAnimation::Stopped);
}

TEST_F(Vantrel3DHostTest, SecondMoveStartsFromTheCurrentCamera)
{
    const float start[6] = {0.0f, 20.0f, 3.0f, 0.0f, 0.0f, 0.0f};
    const float east[6] = {90.0f, 20.0f, 3.0f, 1.0f, 0.0f, 0.0f};
    const float further[6] = {0.0f, 20.0f, 3.0f, 2.0f, 0.0f, 0.0f};
    ASSERT_EQ(Vantrel3D_MoveCamera(handle, start, 0), 1);
    ASSERT_EQ(Vantrel3D_MoveCamera(handle, east, 3000), 1);
    ASSERT_TRUE(pumpUntil([&] { return camera()[3] > 0.1f; }));
    const std::array<float, 6> midway = camera();
    ASSERT_LT(midway[3], 1.0f);

    // The second move starts where the first one is, not where it began.
    ASSERT_EQ(Vantrel3D_MoveCamera(handle, further, 10000), 1);
    EXPECT_GE(camera()[3], midway[3]);
    ASSERT_TRUE(pumpUntil([&] { return camera()[0] < midway[0] - 0.01f; }));
    const std::array<float, 6> later = camera();
    EXPECT_GE(later[3], midway[3]);
    EXPECT_GT(later[0], 0.0f);
    EXPECT_EQ(animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(Vantrel3D_StopCamera(handle), 1);
}

TEST_F(Vantrel3DHostTest, KeyPressStopsAMoveWhereItIs)
{
    const float start[6] = {0.0f, 20.0f, 3.0f, 0.0f, 0.0f, 0.0f};
    const float east[6] = {45.0f, 30.0f, 4.0f, 1.0f, 0.5f, 0.25f};
    ASSERT_EQ(Vantrel3D_MoveCamera(handle, start, 0), 1);
    EXPECT_NE(animation()->state(), QAbstractAnimation::Running);
    ASSERT_EQ(Vantrel3D_MoveCamera(handle, east, 10000), 1);
    ASSERT_TRUE(pumpUntil([&] { return camera()[3] > 0.0f; }));

    ASSERT_NE(viewer(), nullptr);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer(), &key);
    EXPECT_EQ(animation()->state(), QAbstractAnimation::Stopped);
    const std::array<float, 6> stopped = camera();
    EXPECT_GT(stopped[3], 0.0f);
    EXPECT_LT(stopped[3], 1.0f);
    Vantrel::Support::pumpEventsFor(300);
    EXPECT_EQ(camera(), stopped);
}

TEST_F(Vantrel3DHostTest, CallsFromAnotherThreadAreRefused)
{
    int status = 0;
    std::string error;
    std::thread worker([&] {
        status = Vantrel3D_Resize(handle, 100, 100);
        error = Vantrel3D_LastError();
    });
    worker.join();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(error, "Viewer3D requires its creating GUI thread.");
    // The last error belongs to the thread that failed.
    EXPECT_STREQ(Vantrel3D_LastError(), "");
    EXPECT_EQ(Vantrel3D_PollLoad(handle), 2);
}

TEST_F(Vantrel3DHostTest, ClickDeferredBeforeDestroyNeverRuns)
{
    Vantrel3D::VulkanViewport* window = viewer();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->notifications.terrainQueryClicked);
    QPointer<QObject> watched(host());

    // The click tools post their work to the event loop; destroying the
    // handle first must drop it (under AddressSanitizer a run would read
    // the freed host).
    window->notifications.terrainQueryClicked(QPointF(12.0, 8.0));
    EXPECT_EQ(Vantrel3D_Destroy(handle), 1);
    handle = nullptr;
    EXPECT_TRUE(watched.isNull());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST_F(Vantrel3DHostTest, ForeignAndDestroyedHandlesAreRefusedByName)
{
    // A second viewer in the same window, destroyed, leaves a dead handle.
    void* dead = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
    ASSERT_NE(dead, nullptr) << Vantrel3D_LastError();
    ASSERT_EQ(Vantrel3D_Destroy(dead), 1);

    int stackObject = 0;
    const char* const notLive = "Viewer3D handle is not a live viewer.";
    for (void* stale : {dead, reinterpret_cast<void*>(std::uintptr_t(0x1234)), static_cast<void*>(&stackObject)}) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(stale));
        EXPECT_EQ(Vantrel3D_PollLoad(stale), -1);
        EXPECT_STREQ(Vantrel3D_LastError(), notLive);
        EXPECT_EQ(Vantrel3D_Resize(stale, 10, 10), -1);
        EXPECT_STREQ(Vantrel3D_LastError(), notLive);
        EXPECT_EQ(Vantrel3D_CancelLoad(stale), -1);
        EXPECT_EQ(Vantrel3D_Destroy(stale), -1);
        EXPECT_STREQ(Vantrel3D_LastError(), notLive);
    }
    // The live handle is untouched.
    EXPECT_EQ(Vantrel3D_PollLoad(handle), 2);
    EXPECT_STREQ(Vantrel3D_LastError(), "");
}

TEST_F(Vantrel3DHostTest, DestroyFromAnotherThreadRunsOnTheGuiThread)
{
    QPointer<QObject> watched(host());
    int status = 0;
    std::string error = "unset";
    std::thread finalizer([&] {
        status = Vantrel3D_Destroy(handle);
        error = Vantrel3D_LastError();
    });
    finalizer.join();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(error, "");
    // Queued, not done on the finalizer's thread.
    EXPECT_FALSE(watched.isNull());
    EXPECT_EQ(Vantrel3D_PollLoad(handle), 2);
    ASSERT_TRUE(pumpUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(Vantrel3D_PollLoad(handle), -1);
    EXPECT_STREQ(Vantrel3D_LastError(), "Viewer3D handle is not a live viewer.");
    handle = nullptr;
}

} // namespace
