#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "viewer/draw/ScreenGeometry.h"
#include "viewer/render/RenderContext.h"

#include <memory>

namespace Vantrel::Viewer {

namespace {

ScreenGeometry::ScreenMapping mappingOf(const Rendering::RenderContext& context)
{
    return ScreenGeometry::screenMapping(context);
}

} // namespace

std::unique_ptr<GisViewer::CoordinateTransformer> GisViewer::screenPartTransformer(
    const GisLayer* layer, const RenderContext& context, const CoordinateTransformer* given,
    const CoordinateTransformer*& use, bool& transform) const
{
    use = nullptr;
    transform = canTransform(layer, context);
    if (!transform)
        return nullptr;
    if (given) {
        use = given;
        return nullptr;
    }
    try {
        auto own = std::make_unique<CoordinateTransformer>(*layer->coordinateSystem(), *context.coordinateSystem);
        use = own.get();
        return own;
    } catch (...) {
        // No transformer for the layer at all: draw its own numbers.
        transform = false;
        return nullptr;
    }
}

QPolygonF GisViewer::buildFeatureScreenPart(const QList<GisShapePoint>& points, int start, int end,
                                            const GisLayer* layer, const RenderContext& context,
                                            const CoordinateTransformer* transformer, double minimumPointDistance,
                                            bool closed, double tolerance) const
{
    const CoordinateTransformer* use = nullptr;
    bool transform = false;
    const std::unique_ptr<CoordinateTransformer> own =
        screenPartTransformer(layer, context, transformer, use, transform);
    return buildFeatureScreenPartBulk(points, start, end, context, use, transform, minimumPointDistance, closed,
                                      tolerance);
}

QPolygonF GisViewer::buildFeatureScreenPartBulk(const QList<GisShapePoint>& points, int start, int end,
                                                const RenderContext& context,
                                                const CoordinateTransformer* transformer, bool useTransformer,
                                                double minimumPointDistance, bool closed, double tolerance) const
{
    return ScreenGeometry::buildScreenPartBulk(points, start, end, mappingOf(context), transformer, useTransformer,
                                               minimumPointDistance, closed, tolerance);
}

QPolygonF GisViewer::buildSimplifiedScreenPart(const QList<GisShapePoint>& points, const GisLayer* layer,
                                               const RenderContext& context,
                                               const CoordinateTransformer* transformer,
                                               double minimumScreenDistance, bool closed) const
{
    const CoordinateTransformer* use = nullptr;
    bool transform = false;
    const std::unique_ptr<CoordinateTransformer> own =
        screenPartTransformer(layer, context, transformer, use, transform);
    return ScreenGeometry::buildSimplifiedScreenPart(points, mappingOf(context), transform ? use : nullptr,
                                                     minimumScreenDistance, closed);
}

QPolygonF GisViewer::simplifyScreenPoints(const QPolygonF& points, double tolerance, bool closed)
{
    return ScreenGeometry::simplifyScreenPoints(points, tolerance, closed);
}

QList<GisShapePoint> GisViewer::featureGeometryPart(const FeatureSources::GisFeatureGeometry& geometry,
                                                    int partIndex)
{
    return ScreenGeometry::featureGeometryPart(geometry, partIndex);
}

QString GisViewer::screenGeometryCacheTransformKey(const GisLayer* layer, const RenderContext& context) const
{
    return ScreenGeometry::screenGeometryCacheTransformKey(
        layer, layer ? layer->coordinateSystem() : nullptr, context.coordinateSystem.get(), context.size,
        context.extent, context.scale, context.horizontalPadding, context.verticalPadding);
}

QString GisViewer::screenGeometryCachePartKey(const QString& baseKey, int recordId, int partIndex, int start,
                                              int end, bool closed, double simplifyTolerance,
                                              double pointDistance) const
{
    return ScreenGeometry::screenGeometryCachePartKey(baseKey, recordId, partIndex, start, end, closed,
                                                      simplifyTolerance, pointDistance);
}

} // namespace Vantrel::Viewer
