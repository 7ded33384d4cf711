// The size a host gives a viewer is kept within what the render budget and
// the window system allow, on a real X server (xcb).
#include "viewer/interop/ViewerSizeRule.h"

#include "viewer/interop/VantrelViewer.h"
#include "viewer/render/FramePainting.h"
#include "viewer/widget/GisViewer.h"
#include "tests/support/LogCapture.h"
#include "tests/viewer/interop/HostEventPump.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

using Vantrel::Testing::LogCapture;
using Vantrel::Viewer::GisViewer;
using Vantrel::Viewer::Interop::viewerSizeRule;
using Vantrel::Viewer::Rendering::kRenderFramePixelBudget;
using Vantrel::Viewer::Tests::pumpHostEventsUntil;

namespace {

qint64 area(const QSize& size)
{
    return qint64(size.width()) * qint64(size.height());
}

} // namespace

TEST(ViewerSizeRule, KeepsSizesWithinTheBudgetAndTheWindowSystem)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const struct {
        int width;
        int height;
        QSize expected;
    } cases[] = {
        {800, 600, QSize(800, 600)},
        {0, -5, QSize(1, 1)},
        {8192, 8192, QSize(8192, 8192)},
        {32767, 32767, QSize(8192, 8192)},
        {100000, 100000, QSize(8192, 8192)},
        // One side over X11's limit, the area well inside the budget.
        {100000, 10, QSize(32767, 10)},
        // Over the budget: both sides shrink by one factor.
        {20000, 5000, QSize(16384, 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const QSize size = viewerSizeRule(c.width, c.height);
        EXPECT_EQ(size, c.expected);
        EXPECT_LE(area(size), kRenderFramePixelBudget);
    }
}

TEST(ViewerSizeRule, AClampIsLoggedAndAPlainSizeIsNot)
{
    LogCapture log;
    viewerSizeRule(640, 480);
    EXPECT_FALSE(log.text().contains(QStringLiteral("viewer.size.clamped")));
    viewerSizeRule(32767, 32767);
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("viewer.size.clamped"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("32767x32767"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("8192x8192"))) << text.toStdString();
}

// A host asking for a giant viewer gets the largest one that can be drawn,
// and showing it works (before, the window system's flush crashed).
TEST(ViewerSizeRule, HugeResizeThenShowIsClamped)
{
    void* handle = VantrelViewer_Create(320, 240);
    ASSERT_NE(handle, nullptr);
    auto* viewer = static_cast<GisViewer*>(handle);
    for (const QSize asked : {QSize(32767, 32767), QSize(100000, 100000), QSize(100000, 10)}) {
        SCOPED_TRACE(testing::Message() << asked.width() << " x " << asked.height());
        VantrelViewer_Resize(handle, asked.width(), asked.height());
        ASSERT_LE(area(viewer->size()), kRenderFramePixelBudget);
        ASSERT_LE(viewer->width(), 32767);
        ASSERT_LE(viewer->height(), 32767);
        VantrelViewer_Show(handle);
        // Exposed means painted and flushed by the window system.
        EXPECT_TRUE(pumpHostEventsUntil([&] { return viewer->windowHandle() && viewer->windowHandle()->isExposed(); }));
        for (int round = 0; round < 20; ++round)
            VantrelViewer_ProcessEvents();
        EXPECT_TRUE(viewer->isVisible());
    }
    VantrelViewer_Destroy(handle);
}
