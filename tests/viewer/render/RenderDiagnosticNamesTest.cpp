#include "viewer/render/RenderDiagnosticNames.h"

#include "viewer/render/RenderContext.h"

#include "formats/gdal/vector/gml/GisLayerGML.h"
#include "formats/gdal/vector/osm/GisLayerOSM.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Rendering::Tests {
namespace {

TEST(RenderDiagnosticNames, ScheduleActions)
{
    const char* names[] = {"none",
                           "start-render",
                           "direct-paint",
                           "defer-render-in-progress",
                           "ignore-stale-external-tiles",
                           "coalesce-external-tiles",
                           "render-external-tiles",
                           "defer-external-render-in-progress",
                           "defer-external-interaction",
                           "preserve-snapshot-wait-external",
                           "preserve-snapshot-followup",
                           "commit-snapshot",
                           "none"};
    for (int code = 0; code < 13; ++code)
        EXPECT_EQ(renderScheduleActionName(code), QString::fromLatin1(names[code])) << code;
    EXPECT_EQ(renderScheduleActionName(-1), QStringLiteral("none"));
}

TEST(RenderDiagnosticNames, PreparationStates)
{
    const char* names[] = {"none", "loading", "building_locator", "building_index", "ready", "cancelled", "failed",
                           "none"};
    for (int state = 0; state < 8; ++state)
        EXPECT_EQ(spatialIndexPreparationStateName(state), QString::fromLatin1(names[state])) << state;
}

TEST(RenderDiagnosticNames, PixelCounters)
{
    QImage transparent(4, 3, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    EXPECT_EQ(countVisiblePixels(transparent), 0);
    transparent.setPixel(1, 1, qRgba(0, 0, 0, 1));
    EXPECT_EQ(countVisiblePixels(transparent), 1);
    EXPECT_EQ(countVisiblePixels(QImage()), 0);
    const QColor background(228, 228, 228);
    QImage filled(5, 5, QImage::Format_ARGB32);
    filled.fill(background);
    EXPECT_EQ(countPixelsDifferentFrom(filled, background), 0);
    filled.setPixel(0, 0, qRgb(0, 0, 0));
    EXPECT_EQ(countPixelsDifferentFrom(filled, background), 1);
    EXPECT_EQ(countPixelsDifferentFrom(QImage(), background), 0);
}

TEST(RenderDiagnosticNames, GmlAndOsmLayers)
{
    Formats::Vector::Gml::GisLayerGML gml(QStringLiteral("/data/Parcels.GML"));
    QList<LayerEntry> layers{LayerEntry{&gml, nullptr}};
    EXPECT_TRUE(hasVisibleGmlLayer(layers, 10.0));
    gml.setMinVisibleScale(100.0);
    EXPECT_FALSE(hasVisibleGmlLayer(layers, 10.0));
    EXPECT_TRUE(hasVisibleGmlLayer(layers, 200.0));

    RenderContext context;
    context.layers = layers;
    EXPECT_FALSE(context.hasOsmVectorLayer());
    Formats::Vector::Osm::GisLayerOSM osm(QStringLiteral("/data/city.osm.pbf"));
    context.layers.append(LayerEntry{&osm, nullptr});
    EXPECT_TRUE(context.hasOsmVectorLayer());
}

} // namespace
} // namespace Vantrel::Viewer::Rendering::Tests
