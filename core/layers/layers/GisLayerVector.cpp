// Storage, extent, spatial index and queries of GisLayerVector.
#include "core/layers/layers/GisLayerVector.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "core/layers/layers/GisEditCommand.h"
#include "core/spatial/index/LinearSpatialIndex.h"
#include "core/spatial/index/QuadTreeSpatialIndex.h"
#include "core/spatial/index/RTreeSpatialIndex.h"

#include <stdexcept>
#include <utility>

namespace Vantrel::Core::Layers {

using Shapes::GisExtent;
using Shapes::GisShape;
using Shapes::GisShapePoint;
using Shapes::GisShapeType;
using Spatial::ISpatialIndex;
using Spatial::SpatialIndexType;

namespace {

constexpr int TreeItemsPerNode = 64;
constexpr int QuadTreeMaxDepth = 16;

} // namespace

GisLayerVector::GisLayerVector(QString path)
    : m_path(std::move(path))
{
}

GisLayerVector::~GisLayerVector()
{
    // Indexes and caches point into the shape store: drop them first.
    m_spatialIndex.reset();
    clearLodCache();
    m_undoStack.clear();
    m_redoStack.clear();
}

bool GisLayerVector::canEdit() const
{
    return true;
}

void GisLayerVector::open()
{
    setIsOpen(true);
}

void GisLayerVector::close()
{
    setIsOpen(false);
}

std::unique_ptr<GisLayerVector> GisLayerVector::createInMemory(const QString& name, GisShapeType shapeType,
                                                               const GisExtent& extent)
{
    auto layer = std::make_unique<GisLayerVector>();
    layer->setName(name);
    layer->m_shapeType = shapeType;
    layer->m_metadataExtent = extent;
    layer->m_hasMetadataExtent = !extent.isEmpty();
    layer->m_cachedExtent = extent;
    layer->m_extentDirty = false;
    layer->open();
    return layer;
}

int GisLayerVector::count() const
{
    return int(m_shapes.size());
}

QList<GisShape*> GisLayerVector::rawShapes(const std::vector<std::unique_ptr<GisShape>>& store)
{
    QList<GisShape*> out;
    out.reserve(qsizetype(store.size()));
    for (const auto& shape : store) {
        if (shape)
            out.append(shape.get());
    }
    return out;
}

QList<GisShape*> GisLayerVector::items() const
{
    return rawShapes(m_shapes);
}

GisShape* GisLayerVector::getShape(int id) const
{
    for (const auto& shape : m_shapes) {
        if (shape->id() == id)
            return shape.get();
    }
    return nullptr;
}

int GisLayerVector::indexOfShapeId(int id) const
{
    for (std::size_t i = 0; i < m_shapes.size(); ++i) {
        if (m_shapes[i]->id() == id)
            return int(i);
    }
    return -1;
}

// ---- adding and removing -------------------------------------------------

void GisLayerVector::applyShapeTypeRule(const GisShape& shape)
{
    const GisShapeType type = shape.shapeType();
    if (type == GisShapeType::None)
        return;
    if (m_shapes.empty())
        m_shapeType = type;
    else if (m_shapeType != type)
        m_shapeType = GisShapeType::None;
}

bool GisLayerVector::addShape(std::unique_ptr<GisShape> shape)
{
    if (!shape || shape->isEmpty())
        return false;
    shape->setId(count() + 1);
    applyShapeTypeRule(*shape);
    m_shapes.push_back(std::move(shape));
    markDirty();
    return true;
}

bool GisLayerVector::addShape(const GisShape& shape)
{
    return addShape(shape.clone());
}

bool GisLayerVector::addPoint(const GisShapePoint& point)
{
    return addShape(point.clone());
}

bool GisLayerVector::addPolyline(const Shapes::GisShapePolyline& polyline)
{
    return addShape(polyline.clone());
}

bool GisLayerVector::addPolygon(const Shapes::GisShapePolygon& polygon)
{
    return addShape(polygon.clone());
}

bool GisLayerVector::insertShapeAt(int index, std::unique_ptr<GisShape> shape)
{
    if (!shape || index < 0 || index > count())
        return false;
    applyShapeTypeRule(*shape);
    m_shapes.insert(m_shapes.begin() + index, std::move(shape));
    reassignShapeIds();
    markDirty();
    return true;
}

bool GisLayerVector::removeShape(GisShape* shape)
{
    if (!shape)
        throw std::invalid_argument("Shape cannot be null.");
    for (auto it = m_shapes.begin(); it != m_shapes.end(); ++it) {
        if (it->get() == shape) {
            m_shapes.erase(it);
            reassignShapeIds();
            markDirty();
            return true;
        }
    }
    return false;
}

bool GisLayerVector::removeShapeById(int id)
{
    GisShape* shape = getShape(id);
    return shape && removeShape(shape);
}

std::unique_ptr<GisShape> GisLayerVector::takeShapeById(int id, int* index)
{
    const int position = indexOfShapeId(id);
    if (position < 0)
        return nullptr;
    std::unique_ptr<GisShape> taken = std::move(m_shapes[std::size_t(position)]);
    m_shapes.erase(m_shapes.begin() + position);
    reassignShapeIds();
    markDirty();
    if (index)
        *index = position;
    return taken;
}

std::unique_ptr<GisShape> GisLayerVector::replaceShapeById(int id, std::unique_ptr<GisShape> shape)
{
    const int position = indexOfShapeId(id);
    if (position < 0 || !shape)
        return nullptr;
    if (m_shapeType != GisShapeType::None && shape->shapeType() != GisShapeType::None
        && shape->shapeType() != m_shapeType)
        return nullptr;
    shape->setId(id);
    std::swap(m_shapes[std::size_t(position)], shape);
    markDirty();
    return shape;
}

void GisLayerVector::replaceShapes(std::vector<std::unique_ptr<GisShape>> shapes)
{
    m_shapes.clear();
    m_shapeType = GisShapeType::None;
    m_shapes.reserve(shapes.size());
    for (auto& shape : shapes) {
        if (!shape)
            continue;
        shape->setId(count() + 1);
        if (m_shapeType == GisShapeType::None)
            m_shapeType = shape->shapeType();
        m_shapes.push_back(std::move(shape));
    }
    markDirty();
}

void GisLayerVector::clearShapes()
{
    m_shapes.clear();
    if (m_spatialIndex)
        m_spatialIndex->clear();
    m_spatialIndexDirty = true;
    clearLodCache();
    m_cachedExtent = GisExtent();
    m_extentDirty = true;
    markContentDirty();
}

void GisLayerVector::resetVectorLayerState()
{
    clearShapes();
    clearAttributeDefinitions();
    clearAttributeValueCache();
    m_hasMetadataExtent = false;
    m_metadataExtent = GisExtent();
    m_cachedExtent = GisExtent();
    m_extentDirty = true;
    m_shapeType = GisShapeType::None;
    setIsOpen(false);
}

void GisLayerVector::reassignShapeIds()
{
    for (std::size_t i = 0; i < m_shapes.size(); ++i)
        m_shapes[i]->setId(int(i) + 1);
}

void GisLayerVector::markDirty()
{
    m_spatialIndexDirty = true;
    m_extentDirty = true;
    clearLodCache();
    markContentDirty();
}

// ---- extent --------------------------------------------------------------

GisExtent GisLayerVector::extent() const
{
    if (m_hasMetadataExtent)
        return m_metadataExtent;
    if (!m_extentDirty)
        return m_cachedExtent;
    m_cachedExtent = calculateExtent();
    m_extentDirty = false;
    return m_cachedExtent;
}

GisExtent GisLayerVector::calculateExtent() const
{
    GisExtent result;
    for (const auto& shape : m_shapes)
        result = result.expand(shape->extent());
    return result;
}

void GisLayerVector::setMetadataExtent(const GisExtent& extent)
{
    m_metadataExtent = extent;
    m_hasMetadataExtent = !extent.isEmpty();
    m_cachedExtent = extent;
    m_extentDirty = false;
}

void GisLayerVector::expandMetadataExtent(const GisExtent& extent)
{
    if (extent.isEmpty())
        return;
    m_metadataExtent = m_hasMetadataExtent ? m_metadataExtent.expand(extent) : extent;
    m_hasMetadataExtent = !m_metadataExtent.isEmpty();
    m_cachedExtent = m_metadataExtent;
    m_extentDirty = false;
}

void GisLayerVector::clearMetadataExtent()
{
    m_hasMetadataExtent = false;
    m_metadataExtent = GisExtent();
    m_cachedExtent = GisExtent();
    m_extentDirty = true;
}

// ---- spatial index -------------------------------------------------------

void GisLayerVector::setUseSpatialIndex(bool use)
{
    if (m_useSpatialIndex == use)
        return;
    m_useSpatialIndex = use;
    if (m_spatialIndex)
        m_spatialIndex->clear();
    m_spatialIndexDirty = true;
    clearLodCache();
}

void GisLayerVector::setSpatialIndexType(SpatialIndexType type)
{
    if (m_spatialIndexType == type)
        return;
    m_spatialIndexType = type;
    m_spatialIndex.reset();
    m_spatialIndexDirty = true;
    clearLodCache();
}

void GisLayerVector::clearSpatialIndex()
{
    if (m_spatialIndex)
        m_spatialIndex->clear();
    m_spatialIndexDirty = true;
    clearLodCache();
}

void GisLayerVector::setSpatialIndex(std::unique_ptr<ISpatialIndex> index)
{
    m_spatialIndex = std::move(index);
    m_spatialIndexDirty = false;
}

std::unique_ptr<ISpatialIndex> GisLayerVector::createSpatialIndex() const
{
    switch (m_spatialIndexType) {
    case SpatialIndexType::Linear:
        return std::make_unique<Spatial::Linear::LinearSpatialIndex>();
    case SpatialIndexType::RTreeHilbert:
        return std::make_unique<Spatial::RTree::RTreeSpatialIndex>(TreeItemsPerNode,
                                                                   Spatial::RTree::RTreeBuildStrategy::Hilbert);
    case SpatialIndexType::QuadTree:
        return std::make_unique<Spatial::QuadTree::QuadTreeSpatialIndex>(TreeItemsPerNode, QuadTreeMaxDepth);
    case SpatialIndexType::RTree:
        break;
    }
    // RTree and every value this version does not know.
    return std::make_unique<Spatial::RTree::RTreeSpatialIndex>(TreeItemsPerNode,
                                                               Spatial::RTree::RTreeBuildStrategy::SortAxis);
}

void GisLayerVector::buildSpatialIndex()
{
    if (m_spatialIndex && !m_spatialIndexDirty && m_spatialIndex->isBuilt())
        return;
    if (!m_spatialIndex)
        m_spatialIndex = createSpatialIndex();
    // A throwing build leaves the dirty flag set, so the next query retries.
    m_spatialIndex->build(items());
    m_spatialIndexDirty = false;
}

void GisLayerVector::ensureSpatialIndex()
{
    if (m_useSpatialIndex && (!m_spatialIndex || m_spatialIndexDirty || !m_spatialIndex->isBuilt()))
        buildSpatialIndex();
}

QList<GisShape*> GisLayerVector::indexCandidates(const GisExtent& extent)
{
    ensureSpatialIndex();
    if (!m_spatialIndex)
        return {};
    return m_spatialIndex->search(extent);
}

// ---- queries -------------------------------------------------------------

QList<GisShape*> GisLayerVector::queryLinear(const QList<GisShape*>& shapes, const GisExtent& extent)
{
    QList<GisShape*> out;
    for (GisShape* shape : shapes) {
        if (shape && shape->intersects(extent))
            out.append(shape);
    }
    return out;
}

QList<GisShape*> GisLayerVector::query(const GisExtent& extent)
{
    if (extent.isEmpty())
        return {};
    if (m_useSpatialIndex)
        return indexCandidates(extent);
    return queryLinear(items(), extent);
}

GisShape* GisLayerVector::findShapeAt(const GisShapePoint& point, double tolerance)
{
    const GisExtent box(point.x() - tolerance, point.y() - tolerance, point.x() + tolerance,
                        point.y() + tolerance);
    const QList<GisShape*> candidates = m_useSpatialIndex ? indexCandidates(box) : items();
    // Backwards, so that of overlapping shapes in row order the one drawn last wins.
    for (qsizetype i = candidates.size() - 1; i >= 0; --i) {
        GisShape* candidate = candidates[i];
        if (!candidate)
            continue;
        if (candidate->extent().inflate(tolerance, tolerance).contains(point)
            && candidate->contains(point, tolerance))
            return candidate;
    }
    return nullptr;
}

} // namespace Vantrel::Core::Layers
