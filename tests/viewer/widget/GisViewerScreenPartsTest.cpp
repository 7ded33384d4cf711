#include "support/viewer/widget/GisViewerTestAccess.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/render/RenderContext.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

namespace Vantrel::Viewer::Tests {
namespace {

using Access = GisViewerTestAccess;
using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateTransformer;
using Core::Layers::GisLayerVector;
using Rendering::RenderContext;

RenderContext contextIn(int epsg)
{
    RenderContext context;
    context.extent = GisExtent(0, 0, 100, 100);
    context.scale = 2.0;
    context.horizontalPadding = 5.0;
    context.verticalPadding = 3.0;
    context.size = QSize(210, 206);
    context.coordinateSystem = epsg ? CoordinateSystemFactory::fromEpsg(epsg) : nullptr;
    return context;
}

const QList<GisShapePoint> kLine{GisShapePoint(10, 20), GisShapePoint(30, 40), GisShapePoint(50, 10)};

QPolygonF raw(const RenderContext& context)
{
    QPolygonF out;
    for (const GisShapePoint& p : kLine)
        out << QPointF((p.x() - 0) * context.scale + context.horizontalPadding,
                       (100 - p.y()) * context.scale + context.verticalPadding);
    return out;
}

TEST(GisViewerScreenParts, NoReprojectionWithoutALayerOrForEquivalentSystems)
{
    GisViewer viewer;
    const RenderContext context = contextIn(4326);
    GisLayerVector layer;
    layer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(4326)); // another object, same system
    for (const GisLayer* l : {static_cast<const GisLayer*>(nullptr), static_cast<const GisLayer*>(&layer)}) {
        EXPECT_EQ(Access::screenPart(viewer, kLine, l, context, false), raw(context));
        EXPECT_EQ(Access::simplifiedPart(viewer, kLine, l, context), raw(context));
    }
    const RenderContext noSystem = contextIn(0);
    EXPECT_EQ(Access::screenPart(viewer, kLine, &layer, noSystem, false), raw(noSystem));
}

TEST(GisViewerScreenParts, ReprojectsThroughATemporaryTransformer)
{
    GisViewer viewer;
    RenderContext context = contextIn(3857);
    context.extent = GisExtent(0, 0, 1e7, 1e7);
    context.scale = 1e-5;
    GisLayerVector layer;
    layer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(4326));
    const QList<GisShapePoint> degrees{GisShapePoint(10, 20), GisShapePoint(30, 40), GisShapePoint(50, 10)};
    CoordinateTransformer transformer(*layer.coordinateSystem(), *context.coordinateSystem);
    const QPolygonF expected = Access::bulkPart(viewer, degrees, context, &transformer);
    ASSERT_EQ(expected.size(), 3);
    const GisShapePoint first = transformer.transform(degrees[0]);
    EXPECT_NEAR(expected[0].x(), first.x() * 1e-5 + 5.0, 1e-9);
    EXPECT_EQ(Access::screenPart(viewer, degrees, &layer, context, false), expected);
    EXPECT_EQ(Access::simplifiedPart(viewer, degrees, &layer, context), expected);

    // A point the transformer refuses is left out, not drawn at its raw numbers.
    QList<GisShapePoint> refused = degrees;
    refused[1] = GisShapePoint(30, 95);
    const QPolygonF dropped = Access::screenPart(viewer, refused, &layer, context, false);
    ASSERT_EQ(dropped.size(), 2);
    const QPointF origin(5.0, 1e7 * 1e-5 + 3.0);
    for (const QPointF& p : dropped)
        EXPECT_GT(QLineF(p, origin).length(), 1.0);
}

TEST(GisViewerScreenParts, NoTransformerForTheLayerDrawsItsOwnNumbers)
{
    GisViewer viewer;
    const RenderContext context = contextIn(3857);
    GisLayerVector layer;
    // A Mars system has no transformation into an Earth one.
    layer.setCoordinateSystem(CoordinateSystemFactory::fromUserInput(
        QStringLiteral("IAU_2015:49900")));
    ASSERT_TRUE(layer.coordinateSystem());
    bool creatable = true;
    try {
        CoordinateTransformer probe(*layer.coordinateSystem(), *context.coordinateSystem);
    } catch (...) {
        creatable = false;
    }
    if (creatable)
        GTEST_SKIP() << "PROJ transforms the engineering system here";
    EXPECT_EQ(Access::screenPart(viewer, kLine, &layer, context, false), raw(context));
    EXPECT_EQ(Access::simplifiedPart(viewer, kLine, &layer, context), raw(context));
}

TEST(GisViewerScreenParts, CacheKeysFromTheContext)
{
    GisViewer viewer;
    RenderContext context = contextIn(3857);
    GisLayerVector layer;
    layer.setCoordinateSystem(CoordinateSystemFactory::fromEpsg(4326));
    const auto id = [](const void* p) { return QString::number(reinterpret_cast<quintptr>(p)); };
    EXPECT_EQ(Access::transformKey(viewer, &layer, context),
              QStringLiteral("%1|%2|%3|210x206|0,0,100,100|2|5|3")
                  .arg(id(&layer), id(layer.coordinateSystem()), id(context.coordinateSystem.get())));
    context.extent = GisExtent::empty();
    EXPECT_EQ(Access::transformKey(viewer, nullptr, context),
              QStringLiteral("0|0|%1|210x206|empty|2|5|3").arg(id(context.coordinateSystem.get())));
    EXPECT_EQ(Access::partKey(viewer), QStringLiteral("base|r7|p2|0:10|c1|st0.75|pt0.10000000000000001"));
}

} // namespace
} // namespace Vantrel::Viewer::Tests
