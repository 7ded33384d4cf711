#include "tests/viewer/widget/GisViewerCacheTestAccess.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace Vantrel::Viewer;
using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
using Vantrel::Core::Layers::GisLayer;
using Vantrel::Core::Layers::GisLayerStyle;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Layers::LabelPlacementMode;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Access = GisViewerCacheTestAccess;
using Rendering::RenderContext;
using Rendering::RenderTile;

namespace {

RenderTile tileOf(int width, int height, int generation = 7, int preview = 0)
{
    RenderTile tile;
    tile.rect = QRect(0, 0, width, height);
    if (width > 0 && height > 0)
        tile.image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    tile.generation = generation;
    tile.preview = preview;
    return tile;
}

QString key(int i)
{
    return QStringLiteral("tile-%1").arg(i);
}

} // namespace

TEST(GisViewerRenderCaches, TileAdmissionByPixels)
{
    GisViewer viewer;
    struct Case {
        int width;
        int height;
        bool cached;
        int pixels;
    };
    const Case cases[] = {{2048, 2048, true, 4194304}, {2048, 2049, false, 0}, {0, 0, false, 0}, {1, 5, true, 5}};
    int i = 0;
    for (const Case& c : cases) {
        GisViewer fresh;
        Access::storeTile(fresh, key(i), tileOf(c.width, c.height));
        RenderTile out;
        EXPECT_EQ(Access::getTile(fresh, key(i), 1, false, out), c.cached) << c.width << "x" << c.height;
        EXPECT_EQ(Access::tilePixels(fresh), c.pixels);
        ++i;
    }
    Access::storeTile(viewer, QString(), tileOf(4, 4));
    EXPECT_EQ(Access::tileCount(viewer), 0);
}

TEST(GisViewerRenderCaches, HitReturnsCallerGenerationAndSharedPixels)
{
    GisViewer viewer;
    RenderTile tile = tileOf(8, 4, 3, 0);
    tile.rect = QRect(16, 32, 8, 4);
    tile.image.fill(Qt::red);
    Access::storeTile(viewer, key(1), tile);
    RenderTile out;
    out.generation = -5;
    ASSERT_TRUE(Access::getTile(viewer, key(1), 42, true, out));
    EXPECT_EQ(out.rect, QRect(16, 32, 8, 4));
    EXPECT_EQ(out.generation, 42);
    EXPECT_EQ(out.preview, 1);
    EXPECT_EQ(out.image.constBits(), tile.image.constBits());
    EXPECT_EQ(Access::tiles(viewer).front().generation, 3);

    RenderTile untouched;
    untouched.generation = 99;
    EXPECT_FALSE(Access::getTile(viewer, key(2), 1, false, untouched));
    EXPECT_EQ(untouched.generation, 99);
    EXPECT_TRUE(untouched.image.isNull());
}

TEST(GisViewerRenderCaches, EntryLimitEvictsLeastRecentlyUsed)
{
    GisViewer viewer;
    for (int i = 0; i < 192; ++i)
        Access::storeTile(viewer, key(i), tileOf(2, 2));
    RenderTile out;
    ASSERT_TRUE(Access::getTile(viewer, key(0), 1, false, out));
    Access::storeTile(viewer, key(192), tileOf(2, 2));
    EXPECT_EQ(Access::tileCount(viewer), 192);
    EXPECT_TRUE(Access::getTile(viewer, key(0), 1, false, out)) << "a just-hit tile survives";
    EXPECT_FALSE(Access::getTile(viewer, key(1), 1, false, out)) << "the least recently used goes";
    EXPECT_TRUE(Access::getTile(viewer, key(192), 1, false, out));
    EXPECT_EQ(Access::tilePixels(viewer), 192 * 4);
}

TEST(GisViewerRenderCaches, PixelLimitEvictsUntilBothLimitsHold)
{
    GisViewer viewer;
    // 16 tiles of 2048x2048 fill the 67108864-pixel budget exactly.
    for (int i = 0; i < 16; ++i)
        Access::storeTile(viewer, key(i), tileOf(2048, 2048));
    EXPECT_EQ(Access::tilePixels(viewer), 67108864);
    Access::storeTile(viewer, key(16), tileOf(1, 1));
    EXPECT_EQ(Access::tileCount(viewer), 16);
    EXPECT_EQ(Access::tilePixels(viewer), 15 * 4194304 + 1);
    RenderTile out;
    EXPECT_FALSE(Access::getTile(viewer, key(0), 1, false, out));
}

TEST(GisViewerRenderCaches, RestoreReplacesInPlace)
{
    GisViewer viewer;
    Access::storeTile(viewer, key(0), tileOf(10, 10, 1));
    Access::storeTile(viewer, key(1), tileOf(3, 3, 1));
    const std::int64_t before = Access::tiles(viewer)[0].lastUse;
    Access::storeTile(viewer, key(0), tileOf(4, 5, 2, 1));
    ASSERT_EQ(Access::tileCount(viewer), 2);
    const RenderTileCacheEntry& entry = Access::tiles(viewer)[0];
    EXPECT_EQ(entry.key, key(0));
    EXPECT_EQ(entry.pixels, 20);
    EXPECT_EQ(entry.generation, 2);
    EXPECT_TRUE(entry.preview);
    EXPECT_GT(entry.lastUse, before);
    EXPECT_EQ(Access::tilePixels(viewer), 20 + 9);
}

TEST(GisViewerRenderCaches, LayerImagesKeepThirtyTwo)
{
    GisViewer viewer;
    const QImage image(2, 2, QImage::Format_ARGB32);
    for (int i = 0; i < 32; ++i)
        Access::storeLayer(viewer, key(i), image, i);
    QImage out;
    ASSERT_TRUE(Access::getLayer(viewer, key(0), 77, out));
    EXPECT_EQ(out.constBits(), image.constBits());
    EXPECT_EQ(Access::layerImages(viewer)[0].generation, 77);
    // Re-storing an existing key removes nothing.
    Access::storeLayer(viewer, key(5), QImage(3, 3, QImage::Format_ARGB32), 9);
    EXPECT_EQ(Access::layerImages(viewer).size(), 32);
    EXPECT_EQ(Access::layerImages(viewer)[5].image.width(), 3);

    Access::storeLayer(viewer, key(32), image, 1);
    EXPECT_EQ(Access::layerImages(viewer).size(), 32);
    EXPECT_TRUE(Access::getLayer(viewer, key(0), 1, out));
    EXPECT_FALSE(Access::getLayer(viewer, key(1), 1, out));

    Access::storeLayer(viewer, QString(), image, 1);
    Access::storeLayer(viewer, key(40), QImage(), 1);
    EXPECT_FALSE(Access::getLayer(viewer, key(40), 1, out));
}

TEST(GisViewerRenderCaches, ScreenGeometryCostLimit)
{
    GisViewer viewer;
    Access::storePart(viewer, QStringLiteral("a"), QPolygonF(QList<QPointF>{{0, 0}, {1, 1}}));
    Access::storePart(viewer, QStringLiteral("b"), QPolygonF(QList<QPointF>{{2, 2}}));
    Access::storePart(viewer, QStringLiteral("empty"), QPolygonF());
    Access::storePart(viewer, QString(), QPolygonF(QList<QPointF>{{2, 2}}));
    EXPECT_EQ(Access::partCount(viewer), 2);

    QPolygonF out;
    ASSERT_TRUE(Access::getPart(viewer, QStringLiteral("a"), out));
    EXPECT_EQ(out.size(), 2);
    EXPECT_FALSE(Access::getPart(viewer, QString(), out));

    Access::storePart(viewer, QStringLiteral("huge"), QPolygonF(1200001));
    EXPECT_FALSE(Access::getPart(viewer, QStringLiteral("huge"), out));
    EXPECT_EQ(Access::partCount(viewer), 2);

    const QPolygonF full(1200000);
    Access::storePart(viewer, QStringLiteral("full"), full);
    EXPECT_EQ(Access::partCount(viewer), 1);
    ASSERT_TRUE(Access::getPart(viewer, QStringLiteral("full"), out));
    EXPECT_EQ(out.constData(), full.constData()) << "no deep copy";
}

TEST(GisViewerRenderCaches, SignatureEntriesAndChanges)
{
    GisViewer viewer;
    viewer.resize(400, 300);
    EXPECT_EQ(Access::signature(viewer), QString());

    Access::appendNullLayerEntry(viewer);
    EXPECT_EQ(Access::signature(viewer), QStringLiteral("layer:0:null"));
    Access::appendNullShapeEntry(viewer);
    const QString nullShape = QStringLiteral("layer:0:null|shape:0:0:null:#C8D6D2,215,#6F8380,0.8999999762,#2F80C2,8");
    EXPECT_EQ(Access::signature(viewer), nullShape);

    GisViewer live;
    live.resize(400, 300);
    const auto crs = CoordinateSystemFactory::fromEpsg(4326);
    live.addPointLayer(QStringLiteral("points"), {GisShapePoint(1, 2), GisShapePoint(3, 4)}, GisLayerStyle(), crs);
    live.addPointLayer(QStringLiteral("more"), {GisShapePoint(5, 6)}, GisLayerStyle(), crs);
    live.setViewExtent(GisExtent(0, 0, 10, 10));
    GisLayer* layer = live.mapLayerAt(0);
    ASSERT_NE(layer, nullptr);
    const QString first = Access::signature(live);
    // New layers go on top: "more" is layer 0.
    EXPECT_EQ(first.section(QLatin1Char('|'), 0, 0),
              QStringLiteral("layer:0:%1:1:1:more::1:1,0,0,#C8D6D2,215,#6F8380,0.8999999762,#2F80C2,8,#F59E0B,3,0,,"
                             "#253238,8,1,#FFFFFF,2,Arial,0,0,0,0,0,0,,0,0,0,0,0")
                  .arg(reinterpret_cast<quintptr>(layer)));
    EXPECT_EQ(first.count(QLatin1Char('|')), 1);
    EXPECT_EQ(first, Access::signature(live)) << "equal state, equal text";

    using Change = std::function<void(GisLayerStyle&)>;
    const std::vector<std::pair<const char*, Change>> styleChanges = {
        {"fillColor", [](GisLayerStyle& s) { s.setFillColor(QStringLiteral("#102030")); }},
        {"fillOpacity", [](GisLayerStyle& s) { s.setFillOpacity(100); }},
        {"lineColor", [](GisLayerStyle& s) { s.setLineColor(QStringLiteral("#405060")); }},
        {"lineWidth", [](GisLayerStyle& s) { s.setLineWidth(2.5f); }},
        {"pointColor", [](GisLayerStyle& s) { s.setPointColor(QStringLiteral("#708090")); }},
        {"pointSize", [](GisLayerStyle& s) { s.setPointSize(4.0f); }},
        {"selectedLineColor", [](GisLayerStyle& s) { s.setSelectedLineColor(QStringLiteral("#aabbcc")); }},
        {"selectedLineWidth", [](GisLayerStyle& s) { s.setSelectedLineWidth(5.0f); }},
        {"showLabels", [](GisLayerStyle& s) { s.setShowLabels(true); }},
        {"labelField", [](GisLayerStyle& s) { s.setLabelField(QStringLiteral("name")); }},
        {"labelColor", [](GisLayerStyle& s) { s.setLabelColor(QStringLiteral("#111111")); }},
        {"labelFontSize", [](GisLayerStyle& s) { s.setLabelFontSize(11.0f); }},
        {"labelHaloEnabled", [](GisLayerStyle& s) { s.setLabelHaloEnabled(false); }},
        {"labelHaloColor", [](GisLayerStyle& s) { s.setLabelHaloColor(QStringLiteral("#222222")); }},
        {"labelHaloWidth", [](GisLayerStyle& s) { s.setLabelHaloWidth(1.5f); }},
        {"labelFontFamily", [](GisLayerStyle& s) { s.setLabelFontFamily(QStringLiteral("Serif")); }},
        {"labelBold", [](GisLayerStyle& s) { s.setLabelBold(true); }},
        {"labelItalic", [](GisLayerStyle& s) { s.setLabelItalic(true); }},
        {"labelMinVisibleScale", [](GisLayerStyle& s) { s.setLabelMinVisibleScale(1000.0); }},
        {"labelMaxVisibleScale", [](GisLayerStyle& s) { s.setLabelMaxVisibleScale(50000.0); }},
        {"labelAllowOverlap", [](GisLayerStyle& s) { s.setLabelAllowOverlap(true); }},
        {"labelPriority", [](GisLayerStyle& s) { s.setLabelPriority(3); }},
        {"labelPriorityField", [](GisLayerStyle& s) { s.setLabelPriorityField(QStringLiteral("rank")); }},
        {"labelPlacementMode", [](GisLayerStyle& s) { s.setLabelPlacementMode(LabelPlacementMode::AlongPath); }},
        {"labelOffsetX", [](GisLayerStyle& s) { s.setLabelOffsetX(1.0f); }},
        {"labelOffsetY", [](GisLayerStyle& s) { s.setLabelOffsetY(-1.0f); }},
        {"labelRotationDegrees", [](GisLayerStyle& s) { s.setLabelRotationDegrees(30.0f); }},
        {"labelRepeatDistance", [](GisLayerStyle& s) { s.setLabelRepeatDistance(200.0); }},
    };
    ASSERT_EQ(styleChanges.size(), 28u);
    QString previous = first;
    for (const auto& [name, change] : styleChanges) {
        change(layer->style());
        const QString now = Access::signature(live);
        EXPECT_NE(now, previous) << name;
        previous = now;
    }

    const std::vector<std::pair<const char*, std::function<void()>>> layerChanges = {
        {"opacity", [&] { layer->setOpacity(0.5); }},
        {"visibility", [&] { live.setLayerVisible(0, false); }},
        {"min scale", [&] { layer->setMinVisibleScale(10.0); }},
        {"max scale", [&] { layer->setMaxVisibleScale(1e12); }},
        {"content revision",
         [&] { ASSERT_TRUE(live.layerAt(0)->addShape(GisShapePoint(7, 7))); }},
        {"order", [&] { ASSERT_TRUE(live.moveLayer(0, 1)); }},
        {"shape added",
         [&] { live.addOwnedShape(std::make_unique<GisShapePoint>(1, 1), GisLayerStyle()); }},
        {"shape moved", [&] {
             live.clearShapes();
             live.addOwnedShape(std::make_unique<GisShapePoint>(2, 1), GisLayerStyle());
         }},
        {"shape removed", [&] { live.clearShapes(); }},
    };
    for (const auto& [name, change] : layerChanges) {
        change();
        const QString now = Access::signature(live);
        EXPECT_NE(now, previous) << name;
        previous = now;
    }
}

TEST(GisViewerRenderCaches, KeysFollowContextValues)
{
    GisViewer viewer;
    viewer.resize(256, 128);
    viewer.setViewExtent(GisExtent(0, 0, 0.1, 0.05));
    RenderContext context = Access::context(viewer, 1);
    context.size = QSize(256, 128);
    context.extent = GisExtent(0, 0, 0.1, 0.05);
    context.scale = 0.1;
    context.coordinateSystem.reset();
    context.backendPreference = 1;
    context.hardwareRequested = false;
    context.layerCacheSignature = QStringLiteral("sig");
    EXPECT_EQ(Access::tileKey(viewer, context, QRect(0, 64, 32, 16)),
              QStringLiteral("rect=0,64,32,16;size=256,128;extent=0,0,0.10000000000000001,0.050000000000000003;"
                             "scale=0.10000000000000001;dpr=1;backend=QtPainter;hardware=0;crs=none;layers=sig"));
    context.coordinateSystem = CoordinateSystemFactory::fromEpsg(3857);
    context.backendPreference = 9;
    context.hardwareRequested = true;
    const QString crs = QStringLiteral("3857:%1").arg(context.coordinateSystem->name());
    EXPECT_EQ(Access::layerKey(viewer, context, 2, QRect(0, 64, 32, 16)),
              QStringLiteral("layer=2;tile=0,64,32,16;size=256,128;extent=0,0,0.10000000000000001,"
                             "0.050000000000000003;scale=0.10000000000000001;backend=Auto;hardware=1;crs=%1;layers=sig")
                  .arg(crs));

    const QString before = Access::tileKey(viewer, context, QRect(0, 0, 32, 32));
    context.scale = std::nextafter(context.scale, 1.0);
    EXPECT_NE(Access::tileKey(viewer, context, QRect(0, 0, 32, 32)), before);
}

TEST(GisViewerRenderCaches, BackgroundChangeDropsCachedTiles)
{
    GisViewer viewer;
    viewer.resize(64, 64);
    RenderTile tile = tileOf(64, 64);
    tile.image.fill(viewer.mapBackgroundColor());
    Access::storeTile(viewer, key(0), tile);
    viewer.setMapBackgroundColor(QColor(10, 20, 30));
    RenderTile out;
    EXPECT_FALSE(Access::getTile(viewer, key(0), 1, false, out));
    EXPECT_EQ(Access::tilePixels(viewer), 0);
}

TEST(GisViewerRenderCaches, ConcurrentStoresKeepTotals)
{
    GisViewer viewer;
    // A few shared images of different sizes: 192 of the largest exceed the
    // pixel budget, so both limits are exercised.
    const std::vector<QImage> images = {QImage(640, 640, QImage::Format_ARGB32), QImage(256, 256, QImage::Format_ARGB32),
                                        QImage(1, 5, QImage::Format_ARGB32), QImage(600, 512, QImage::Format_ARGB32)};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&viewer, &images, t] {
            std::mt19937 random(1234u + static_cast<unsigned>(t));
            std::uniform_int_distribution<int> keys(0, 499);
            std::uniform_int_distribution<int> pick(0, static_cast<int>(images.size()) - 1);
            for (int i = 0; i < 10000; ++i) {
                const QString k = key(keys(random));
                RenderTile out;
                if (Access::getTile(viewer, k, i, false, out))
                    continue;
                RenderTile tile;
                tile.image = images[static_cast<std::size_t>(pick(random))];
                tile.rect = tile.image.rect();
                Access::storeTile(viewer, k, tile);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Access::tilePixels(viewer), Access::entryPixelSum(viewer));
    EXPECT_LE(Access::tileCount(viewer), 192);
    EXPECT_LE(Access::tilePixels(viewer), 67108864);
}
