// Level-of-detail cache, its queries and the viewport hooks of GisLayerVector.
#include "core/layers/layers/GisLayerVector.h"

#include "core/foundation/shapes/GisShapePolygon.h"

namespace Vantrel::Core::Layers {

using Shapes::GisExtent;
using Shapes::GisShape;
using Shapes::GisShapePoint;

namespace {

// Map units of the layer, whatever its coordinate system.
constexpr double LodSimplifyTolerance = 0.8;

} // namespace

std::unique_ptr<GisShapePoint> GisLayerVector::getOverviewPoint(const GisShape& shape)
{
    std::unique_ptr<GisShapePoint> point;
    if (const auto* source = dynamic_cast<const GisShapePoint*>(&shape)) {
        point = std::make_unique<GisShapePoint>(source->x(), source->y());
    } else if (const auto* polygon = dynamic_cast<const Shapes::GisShapePolygon*>(&shape)) {
        const GisShapePoint label = polygon->labelPoint();
        if (!label.isEmpty())
            point = std::make_unique<GisShapePoint>(label.x(), label.y());
    }
    if (!point) {
        const GisExtent box = shape.extent();
        point = box.isEmpty() ? std::make_unique<GisShapePoint>()
                              : std::make_unique<GisShapePoint>((box.xMin() + box.xMax()) / 2.0,
                                                                (box.yMin() + box.yMax()) / 2.0);
    }
    point->attributes() = shape.attributes();
    return point;
}

void GisLayerVector::clearLodCache()
{
    m_lodShapes.clear();
    if (m_lodIndex)
        m_lodIndex->clear();
    m_lodIndex.reset();
    m_overviewPoints.clear();
    if (m_overviewIndex)
        m_overviewIndex->clear();
    m_overviewIndex.reset();
    m_lodCacheDirty = true;
}

void GisLayerVector::buildLodCache()
{
    // Completeness is the dirty flag alone: a layer without simplified copies
    // (points only, or no shapes) keeps its cache and the pointers handed out.
    if (!m_lodCacheDirty)
        return;
    m_lodIndex.reset();
    m_overviewIndex.reset();
    m_lodShapes.clear();
    m_overviewPoints.clear();
    m_lodShapes.reserve(m_shapes.size());
    m_overviewPoints.reserve(m_shapes.size());
    for (const auto& shape : m_shapes) {
        std::unique_ptr<GisShape> simplified = shape->simplify(LodSimplifyTolerance);
        if (!simplified)
            simplified = shape->simplify(0.0);
        if (simplified) {
            simplified->setId(shape->id());
            m_lodShapes.push_back(std::move(simplified));
        }
        std::unique_ptr<GisShapePoint> overview = getOverviewPoint(*shape);
        overview->setId(shape->id());
        m_overviewPoints.push_back(std::move(overview));
    }
    if (m_useSpatialIndex) {
        m_lodIndex = createSpatialIndex();
        m_lodIndex->build(rawShapes(m_lodShapes));
        QList<GisShape*> points;
        points.reserve(qsizetype(m_overviewPoints.size()));
        for (const auto& point : m_overviewPoints)
            points.append(point.get());
        m_overviewIndex = createSpatialIndex();
        m_overviewIndex->build(points);
    }
    m_lodCacheDirty = false;
}

void GisLayerVector::ensureLodCache()
{
    if (m_lodCacheDirty)
        buildLodCache();
}

QList<GisShape*> GisLayerVector::queryLod(const GisExtent& extent, int level)
{
    if (extent.isEmpty())
        return {};
    if (level <= 0)
        return query(extent);
    ensureLodCache();
    if (level == 1) {
        if (m_useSpatialIndex && m_lodIndex)
            return m_lodIndex->search(extent);
        return queryLinear(rawShapes(m_lodShapes), extent);
    }
    const QList<GisShapePoint*> points = queryOverviewPoints(extent);
    QList<GisShape*> out;
    out.reserve(points.size());
    for (GisShapePoint* point : points)
        out.append(point);
    return out;
}

QList<GisShapePoint*> GisLayerVector::queryOverviewPoints(const GisExtent& extent)
{
    if (extent.isEmpty())
        return {};
    ensureLodCache();
    QList<GisShapePoint*> out;
    if (m_useSpatialIndex && m_overviewIndex) {
        for (GisShape* hit : m_overviewIndex->search(extent)) {
            if (auto* point = dynamic_cast<GisShapePoint*>(hit))
                out.append(point);
        }
        return out;
    }
    for (const auto& point : m_overviewPoints) {
        if (point->intersects(extent))
            out.append(point.get());
    }
    return out;
}

void GisLayerVector::setRequestedAttributeFields(const QList<QString>& /*fields*/)
{
}

void GisLayerVector::configureViewportQuery(int /*renderGeneration*/, qint64 /*batchSize*/,
                                            std::function<bool()> /*isCancelled*/,
                                            std::function<void()> /*batchReady*/)
{
}

bool GisLayerVector::hasPendingViewportBatches() const
{
    return false;
}

void GisLayerVector::cancelPendingQuery()
{
}

} // namespace Vantrel::Core::Layers
