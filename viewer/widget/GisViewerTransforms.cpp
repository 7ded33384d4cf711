#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/render/RenderContext.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

using Core::CoordinateSystems::CoordinateSystemFactory;
using Core::CoordinateSystems::CoordinateTransformer;

namespace {

bool needsTransformBetween(const Core::CoordinateSystems::CoordinateSystem* source,
                           const Core::CoordinateSystems::CoordinateSystem* target)
{
    if (!source || !target || source == target)
        return false;
    return !CoordinateSystemFactory::areEquivalent(*source, *target);
}

} // namespace

bool GisViewer::needsTransform(const GisLayer* layer, const CoordinateSystem* target) const
{
    return layer && needsTransformBetween(layer->coordinateSystem(), target);
}

bool GisViewer::canTransform(const GisLayer* layer) const
{
    return needsTransform(layer, m_coordinateSystem.get());
}

bool GisViewer::canTransform(const GisLayer* layer, const RenderContext& context) const
{
    return needsTransform(layer, context.coordinateSystem.get());
}

GisShapePoint GisViewer::projectPoint(const GisShapePoint& point, const GisLayer* layer) const
{
    if (!canTransform(layer))
        return point;
    try {
        CoordinateTransformer transformer(*layer->coordinateSystem(), *m_coordinateSystem);
        return transformer.transform(point);
    } catch (...) {
        return point;
    }
}

GisShapePoint GisViewer::projectPoint(const GisShapePoint& point, const GisLayer* layer,
                                      const RenderContext& context, const CoordinateTransformer* transformer) const
{
    if (!canTransform(layer, context))
        return point;
    try {
        if (transformer)
            return transformer->transform(point);
        CoordinateTransformer own(*layer->coordinateSystem(), *context.coordinateSystem);
        return own.transform(point);
    } catch (...) {
        return point;
    }
}

GisShapePoint GisViewer::mapPointToLayerCrs(const GisShapePoint& point, const GisLayer* layer) const
{
    if (!canTransform(layer))
        return point;
    try {
        CoordinateTransformer transformer(*m_coordinateSystem, *layer->coordinateSystem());
        return transformer.transform(point);
    } catch (...) {
        return GisShapePoint();
    }
}

bool GisViewer::layerMoveOffset(const GisShapePoint& from, const GisShapePoint& to, const GisLayer* layer, double& dx,
                                double& dy) const
{
    const GisShapePoint a = mapPointToLayerCrs(from, layer);
    const GisShapePoint b = mapPointToLayerCrs(to, layer);
    if (a.isEmpty() || b.isEmpty())
        return false;
    dx = b.x() - a.x();
    dy = b.y() - a.y();
    return std::isfinite(dx) && std::isfinite(dy);
}

double GisViewer::mapToleranceToLayerCrs(const GisShapePoint& point, double tolerance, const GisLayer* layer) const
{
    if (tolerance > 0.0 && canTransform(layer)) {
        const GisShapePoint centre = mapPointToLayerCrs(point, layer);
        if (centre.isEmpty())
            return tolerance;
        const GisShapePoint probes[] = {
            GisShapePoint(point.x() + tolerance, point.y()), GisShapePoint(point.x() - tolerance, point.y()),
            GisShapePoint(point.x(), point.y() + tolerance), GisShapePoint(point.x(), point.y() - tolerance)};
        double largest = 0.0;
        for (const GisShapePoint& probe : probes) {
            const GisShapePoint mapped = mapPointToLayerCrs(probe, layer);
            if (!mapped.isEmpty())
                largest = std::max(largest, std::hypot(mapped.x() - centre.x(), mapped.y() - centre.y()));
        }
        return largest > 0.0 ? largest : tolerance;
    }
    return tolerance > 0.0 ? tolerance : 0.0;
}

GisExtent GisViewer::pointToleranceExtent(const GisShapePoint& point, double tolerance)
{
    if (point.isEmpty())
        return GisExtent::empty();
    const double t = tolerance < 0.0 ? 0.0 : tolerance;
    return GisExtent(point.x() - t, point.y() - t, point.x() + t, point.y() + t);
}

GisExtent GisViewer::transformExtent(const GisExtent& extent, const CoordinateTransformer& transformer,
                                     int steps) const
{
    if (extent.isEmpty())
        return GisExtent::empty();
    const int n = steps < 2 ? 1 : steps;
    double xMin = 0.0;
    double yMin = 0.0;
    double xMax = 0.0;
    double yMax = 0.0;
    bool any = false;
    const auto sample = [&](double x, double y) {
        GisShapePoint out;
        try {
            out = transformer.transform(GisShapePoint(x, y));
        } catch (...) {
            return;
        }
        if (out.isEmpty() || !std::isfinite(out.x()) || !std::isfinite(out.y()))
            return;
        if (!any) {
            xMin = xMax = out.x();
            yMin = yMax = out.y();
            any = true;
            return;
        }
        xMin = std::min(xMin, out.x());
        yMin = std::min(yMin, out.y());
        xMax = std::max(xMax, out.x());
        yMax = std::max(yMax, out.y());
    };
    for (int i = 0; i <= n; ++i) {
        const double x = extent.xMin() + extent.width() * i / n;
        const double y = extent.yMin() + extent.height() * i / n;
        sample(x, extent.yMin());
        sample(x, extent.yMax());
        sample(extent.xMin(), y);
        sample(extent.xMax(), y);
    }
    sample((extent.xMin() + extent.xMax()) / 2.0, (extent.yMin() + extent.yMax()) / 2.0);
    return any ? GisExtent(xMin, yMin, xMax, yMax) : GisExtent::empty();
}

GisExtent GisViewer::geographicAreaOfUse(const CoordinateSystem* coordinateSystem)
{
    if (!coordinateSystem)
        return GisExtent::empty();
    if (coordinateSystem->epsgCode() == 3857)
        return GisExtent(-180.0, -85.0511287798066, 180.0, 85.0511287798066);
    const std::optional<GisExtent> area = CoordinateSystemFactory::areaOfUse(*coordinateSystem);
    return area ? *area : GisExtent::empty();
}

GisExtent GisViewer::intersectExtents(const GisExtent& a, const GisExtent& b)
{
    if (a.isEmpty() || b.isEmpty() || !a.intersects(b))
        return GisExtent::empty();
    return GisExtent(std::max(a.xMin(), b.xMin()), std::max(a.yMin(), b.yMin()), std::min(a.xMax(), b.xMax()),
                     std::min(a.yMax(), b.yMax()));
}

GisExtent GisViewer::projectedExtent(const GisLayer& layer) const
{
    try {
        GisExtent extent = layer.extent();
        if (extent.isEmpty() || !canTransform(&layer))
            return extent;
        CoordinateTransformer transformer(*layer.coordinateSystem(), *m_coordinateSystem);
        if (const auto* vector = dynamic_cast<const GisLayerVector*>(&layer))
            return projectedVectorExtent(*vector, transformer);
        if (layer.coordinateSystem()->isGeographic()) {
            const GisExtent area = geographicAreaOfUse(m_coordinateSystem.get());
            if (!area.isEmpty()) {
                extent = intersectExtents(extent, area);
                if (extent.isEmpty())
                    return extent;
            }
        }
        return transformExtent(extent, transformer, 24);
    } catch (...) {
        return GisExtent::empty();
    }
}

GisExtent GisViewer::projectedVectorExtent(const GisLayerVector& layer, const CoordinateTransformer& transformer) const
{
    const GisExtent extent = layer.extent();
    if (extent.isEmpty())
        return extent;
    GisExtent query = extent;
    const GisExtent area = geographicAreaOfUse(m_coordinateSystem.get());
    if (!area.isEmpty() && layer.coordinateSystem() && layer.coordinateSystem()->isGeographic()) {
        query = intersectExtents(extent, area);
        if (query.isEmpty())
            return query;
    }
    GisExtent result = GisExtent::empty();
    // The query builds the layer's index on demand, which is why it is not const.
    for (const GisShape* shape : const_cast<GisLayerVector&>(layer).query(query)) {
        if (!shape || shape->isEmpty())
            continue;
        const GisExtent box = transformExtent(shape->extent(), transformer, 4);
        if (!box.isEmpty())
            result = result.expand(box);
    }
    return result;
}

GisExtent GisViewer::projectedExtent(const LayerEntry& entry) const
{
    if (!entry.layer)
        return GisExtent::empty();
    if (!entry.featureSource)
        return projectedExtent(*entry.layer);
    const GisExtent sourceExtent = entry.featureSource->extent();
    if (sourceExtent.isEmpty())
        return projectedExtent(*entry.layer);
    if (!canTransform(entry.layer))
        return sourceExtent;
    try {
        CoordinateTransformer transformer(*entry.layer->coordinateSystem(), *m_coordinateSystem);
        return transformExtent(sourceExtent, transformer, 64);
    } catch (...) {
        return GisExtent::empty();
    }
}

GisExtent GisViewer::layerViewportQueryExtent(const GisLayer* layer, const RenderContext& context) const
{
    if (context.extent.isEmpty() || !layer || !layer->coordinateSystem() || !canTransform(layer, context))
        return context.extent;
    try {
        CoordinateTransformer transformer(*context.coordinateSystem, *layer->coordinateSystem());
        GisExtent query = transformExtent(context.extent, transformer, 24);
        if (query.isEmpty())
            return query;
        const GisExtent area = geographicAreaOfUse(context.coordinateSystem.get());
        if (!area.isEmpty() && layer->coordinateSystem()->isGeographic())
            query = intersectExtents(query, area);
        return query;
    } catch (...) {
        return GisExtent::empty();
    }
}

GisExtent GisViewer::layerQueryExtent(const GisLayer* layer, const RenderContext& context) const
{
    if (context.extent.isEmpty() || !layer)
        return context.extent;
    const GisExtent query = layerViewportQueryExtent(layer, context);
    if (query.isEmpty())
        return query;
    GisExtent own;
    try {
        own = layer->extent();
    } catch (...) {
        own = GisExtent::empty();
    }
    if (own.isEmpty())
        return query;
    return intersectExtents(query, own);
}

std::shared_ptr<Core::CoordinateSystems::CoordinateSystem>
GisViewer::cloneCoordinateSystem(const CoordinateSystem* coordinateSystem)
{
    if (coordinateSystem) {
        if (coordinateSystem->epsgCode() > 0) {
            if (auto copy = CoordinateSystemFactory::fromEpsg(coordinateSystem->epsgCode()))
                return copy;
        }
        const QString definition = coordinateSystem->definition().trimmed();
        if (!definition.isEmpty()) {
            if (auto copy = CoordinateSystemFactory::fromUserInput(definition))
                return copy;
        }
    }
    return CoordinateSystemFactory::fromEpsg(4326);
}

} // namespace Vantrel::Viewer
