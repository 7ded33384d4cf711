#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/serialization/GisWktReader.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"

#include <cmath>

namespace Vantrel::Viewer {

namespace {

using Core::CoordinateSystems::CoordinateSystem;
using Core::CoordinateSystems::CoordinateSystemFactory;

// A vector layer that lives only in memory: shapes the host handed over.
class MemoryVectorLayer : public Core::Layers::GisLayerVector {
public:
    MemoryVectorLayer(const QString& name, Core::Shapes::GisShapeType shapeType,
                      std::shared_ptr<CoordinateSystem> coordinateSystem)
        : GisLayerVector(QString())
    {
        setName(name);
        setShapeType(shapeType);
        setUseSpatialIndex(true);
        setSpatialIndexType(Core::Spatial::SpatialIndexType::RTree);
        setCoordinateSystem(coordinateSystem ? std::move(coordinateSystem) : CoordinateSystemFactory::fromEpsg(3857));
    }
    ~MemoryVectorLayer() override = default;

    void open() override { setIsOpen(true); }
    void close() override { setIsOpen(false); }

    void markOpen() { setIsOpen(true); }
    void setWorldMetadataExtent() { setMetadataExtent(GisExtent(-180.0, -90.0, 180.0, 90.0)); }
};

std::unique_ptr<MemoryVectorLayer> makeMemoryLayer(const QString& name, const QString& defaultName,
                                                   Core::Shapes::GisShapeType shapeType,
                                                   std::shared_ptr<CoordinateSystem> coordinateSystem,
                                                   const Core::Layers::GisLayerStyle& style)
{
    auto layer = std::make_unique<MemoryVectorLayer>(name.isEmpty() ? defaultName : name, shapeType,
                                                     std::move(coordinateSystem));
    layer->style() = style;
    return layer;
}

bool samePoint(const GisShapePoint& a, const GisShapePoint& b)
{
    // A NaN coordinate never compares equal, so such a ring gets closed.
    return a.x() == b.x() && a.y() == b.y();
}

} // namespace

std::shared_ptr<Core::CoordinateSystems::CoordinateSystem>
GisViewer::memoryLayerCoordinateSystem(std::shared_ptr<CoordinateSystem> given) const
{
    return given ? std::move(given) : cloneCoordinateSystem(m_coordinateSystem.get());
}

int GisViewer::addMemoryLayer(std::unique_ptr<GisLayerVector> layer)
{
    static_cast<MemoryVectorLayer*>(layer.get())->markOpen();
    const int before = layerCount();
    addLayer(std::unique_ptr<GisLayer>(std::move(layer)));
    return layerCount() > before ? 0 : -1;
}

int GisViewer::addPointLayer(const QString& name, QList<GisShapePoint> points, const GisLayerStyle& style,
                             std::shared_ptr<CoordinateSystem> coordinateSystem)
{
    auto layer = makeMemoryLayer(name, QStringLiteral("Points"), GisShapeType::Point,
                                 memoryLayerCoordinateSystem(std::move(coordinateSystem)), style);
    for (const GisShapePoint& point : points) {
        if (!point.isEmpty())
            layer->addShape(std::make_unique<GisShapePoint>(point.x(), point.y()));
    }
    // An empty list still makes a layer, placed over the whole world.
    if (points.isEmpty())
        layer->setWorldMetadataExtent();
    return addMemoryLayer(std::move(layer));
}

int GisViewer::addPolylineLayer(const QString& name, const GisShapePolyline& polyline, const GisLayerStyle& style,
                                std::shared_ptr<CoordinateSystem> coordinateSystem)
{
    if (polyline.isEmpty())
        return -1;
    auto layer = makeMemoryLayer(name, QStringLiteral("Polylines"), GisShapeType::Polyline,
                                 memoryLayerCoordinateSystem(std::move(coordinateSystem)), style);
    layer->addShape(polyline.clone());
    return addMemoryLayer(std::move(layer));
}

int GisViewer::addPolylineLayer(const QString& name, QList<QList<GisShapePoint>> lines, const GisLayerStyle& style,
                                std::shared_ptr<CoordinateSystem> coordinateSystem)
{
    auto layer = makeMemoryLayer(name, QStringLiteral("Polylines"), GisShapeType::Polyline,
                                 memoryLayerCoordinateSystem(std::move(coordinateSystem)), style);
    for (const QList<GisShapePoint>& line : lines) {
        if (line.size() <= 1)
            continue;
        auto polyline = std::make_unique<GisShapePolyline>();
        polyline->parts().append(line);
        layer->addShape(std::move(polyline));
    }
    if (layer->count() == 0)
        return -1;
    return addMemoryLayer(std::move(layer));
}

int GisViewer::addPolygonLayer(const QString& name, QList<QList<GisShapePoint>> rings, const GisLayerStyle& style,
                               std::shared_ptr<CoordinateSystem> coordinateSystem)
{
    auto layer = makeMemoryLayer(name, QStringLiteral("Polygons"), GisShapeType::Polygon,
                                 memoryLayerCoordinateSystem(std::move(coordinateSystem)), style);
    for (QList<GisShapePoint> ring : rings) {
        if (ring.size() <= 2)
            continue;
        if (!samePoint(ring.front(), ring.back()))
            ring.append(GisShapePoint(ring.front().x(), ring.front().y()));
        auto polygon = std::make_unique<Core::Shapes::GisShapePolygon>();
        polygon->parts().append(ring);
        layer->addShape(std::move(polygon));
    }
    if (layer->count() == 0)
        return -1;
    return addMemoryLayer(std::move(layer));
}

void GisViewer::addShape(const GisShape* shape, const GisLayerStyle& style)
{
    if (!shape || shape->isEmpty())
        return;
    m_shapes.append(ShapeEntry{shape, style});
    invalidateRenderCache(true, true);
    if (!m_hasViewExtent)
        fullExtent();
    else
        update();
}

void GisViewer::addOwnedShape(std::unique_ptr<GisShape> shape, const GisLayerStyle& style)
{
    if (!shape || shape->isEmpty())
        return;
    const GisShape* raw = shape.get();
    m_ownedShapes.push_back(std::move(shape));
    addShape(raw, style);
}

bool GisViewer::addWktShape(const QString& wkt, const GisLayerStyle& style)
{
    std::unique_ptr<GisShape> shape;
    try {
        shape = Core::Serialization::Wkt::GisWktReader::read(wkt);
    } catch (...) {
        return false;
    }
    addOwnedShape(std::move(shape), style);
    return true;
}

void GisViewer::clearShapes()
{
    m_shapes.clear();
    retireOrDestroyOwnedShapes();
    invalidateRenderCache(true, true);
    update();
}

void GisViewer::closeProject()
{
    emit projectClosing();
    clearLayers();
    m_ownedLayers.clear();
    resetView();
    invalidateRenderCache(true, true);
    update();
    emit layersChanged();
    emit projectClosed();
}

} // namespace Vantrel::Viewer
