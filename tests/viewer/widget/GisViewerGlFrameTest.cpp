// The widget's OpenGL frame shows the committed snapshot (runs under Xvfb).
#include "../draw/DrawTestSupport.h"
#include "support/EventWait.h"
#include "support/viewer/render/GisViewerPaintTestAccess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QOpenGLContext>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerPaintTestAccess;
using Vantrel::Support::waitUntil;

TEST(GisViewerGlFrame, FramebufferShowsTheCommittedFrame)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run through xvfb-run with QT_QPA_PLATFORM=xcb)";
    GisViewer viewer;
    viewer.resize(160, 120);
    viewer.setMapBackgroundColor(QColor(240, 236, 220));
    viewer.addLayer(filledPolygonLayer(rectRing(10, 10, 90, 70), "#c03020"));
    viewer.addLayer(filledPolygonLayer(rectRing(50, 40, 150, 110), "#2050d0"));
    viewer.setViewExtent(GisExtent(0, 0, 160, 120));
    viewer.show();
    ASSERT_TRUE(waitUntil([&] { return viewer.isValid(); })) << "no OpenGL context";

    // The render job draws the frame in the background and commits it.
    ASSERT_TRUE(waitUntil([&] {
        return !Access::renderInProgress(viewer) && Access::committed(viewer).generation == viewer.renderGeneration()
            && Access::committed(viewer).size == viewer.size();
    }));
    const QImage committed = Access::committed(viewer).image;
    ASSERT_FALSE(committed.isNull());

    const QImage grabbed = viewer.grabFramebuffer().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(grabbed.size(), committed.size());
    EXPECT_EQ(differingPixels(grabbed, committed, 1), 0);
    // Not an empty frame: the two layers are there.
    EXPECT_EQ(grabbed.pixel(30, 80) & 0xffffff, 0xc03020u);
    EXPECT_EQ(grabbed.pixel(120, 30) & 0xffffff, 0x2050d0u);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
