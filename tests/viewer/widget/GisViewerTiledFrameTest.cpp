// The background job's tiled frame against the same view drawn in one piece,
// on a file layer of polygons a few pixels wide.
#include "../draw/FeatureSourceTestSupport.h"
#include "support/EventWait.h"
#include "support/viewer/render/GisViewerPaintTestAccess.h"

#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderBackendPreference.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using TiledFrameAccess = GisViewerPaintTestAccess;
using Core::Shapes::GisExtent;

int exactlyDifferingPixels(const QImage& a, const QImage& b)
{
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x)
            count += left.pixel(x, y) != right.pixel(x, y);
    }
    return count;
}

bool waitUntilIdle(const GisViewer& viewer)
{
    return Vantrel::Support::waitUntil([&viewer] { return !TiledFrameAccess::renderInProgress(viewer); });
}

TEST(GisViewerTiledFrame, SmallPolygonsLookTheSameInTilesAsInOneFrame)
{
    // 10 px per unit over four tiles (512 px at most). Squares of 0.2 units
    // are 2 px: above the 1.5 px tiny threshold, so they are filled, in the
    // tiles as in the whole frame. None meets a tile border, so the
    // antialiased edges match exactly.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList features;
    for (int i = 0; i < 25; ++i) {
        for (int j = 0; j < 18; ++j)
            features.append(squareFeature(0.25 + 4.0 * i, 0.25 + 4.0 * j, 0.2));
    }
    const QString path = writeVector(dir, QStringLiteral("small.shp"), features);
    ASSERT_FALSE(path.isEmpty());

    GisViewer viewer;
    viewer.resize(1000, 700);
    QString error;
    ASSERT_TRUE(viewer.addLayerFromPath(path, &error)) << error.toStdString();
    auto& style = viewer.layerAt(0)->style();
    style.setFillColor(QStringLiteral("#2060c0"));
    style.setFillOpacity(255);
    style.setLineWidth(0.0f);
    viewer.setViewExtent(GisExtent(0, 0, 100, 70));
    viewer.setRenderBackendPreference(Rendering::RenderBackendPreference::QtPainter);
    ASSERT_TRUE(waitUntilIdle(viewer));

    viewer.requestAsyncRender();
    ASSERT_TRUE(waitUntilIdle(viewer));
    const Rendering::RenderSnapshot& snapshot = TiledFrameAccess::committed(viewer);
    ASSERT_EQ(snapshot.generation, viewer.renderGeneration());
    ASSERT_EQ(snapshot.image.size(), QSize(1000, 700));

    const QImage whole = viewer.renderToImage(QSize(1000, 700), GisExtent(0, 0, 100, 70), &error);
    ASSERT_FALSE(whole.isNull()) << error.toStdString();
    // The squares are filled, not drawn as single points: each covers 3 x 3
    // pixels, antialiased.
    const QImage argb = whole.convertToFormat(QImage::Format_ARGB32);
    const QRgb background = argb.pixel(1, 1);
    int painted = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x)
            painted += argb.pixel(x, y) != background;
    }
    EXPECT_EQ(painted, 25 * 18 * 9);
    EXPECT_EQ(exactlyDifferingPixels(snapshot.image, whole), 0);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
