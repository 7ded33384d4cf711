// Vertex editing: pure geometry builders for insert, move and delete, the
// undoable replacement of a feature's geometry and the active edit vertex.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include <algorithm>

namespace Vantrel::Viewer {

using Core::Shapes::GisShapePolygon;
using FeatureSources::FeatureHitTestResult;
using Formats::Common::Gdal::GisLayerGdalVector;

namespace {

std::unique_ptr<Core::Shapes::GisShape> idCopy(const Core::Shapes::GisShape& shape)
{
    std::unique_ptr<Core::Shapes::GisShape> copy = shape.clone();
    if (copy)
        copy->setId(shape.id());
    return copy;
}

} // namespace

std::unique_ptr<Core::Shapes::GisShape> GisViewer::shapeWithInsertedVertex(const GisShape& shape, int part,
                                                                           int vertex, const GisShapePoint& position)
{
    if (part < 0 || vertex < 0 || position.isEmpty())
        return nullptr;
    const GisShapePoint point(position.x(), position.y());
    if (const auto* polyline = dynamic_cast<const GisShapePolyline*>(&shape)) {
        if (part >= polyline->parts().size() || vertex < 1 || vertex > polyline->parts().at(part).size())
            return nullptr;
        auto copy = idCopy(shape);
        static_cast<GisShapePolyline&>(*copy).parts()[part].insert(vertex, point);
        return copy;
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        if (part >= polygon->parts().size())
            return nullptr;
        const QList<GisShapePoint>& source = polygon->parts().at(part);
        const int editable = editableVertexCount(shape, part);
        if (editable < 3 || vertex < 1 || vertex > editable)
            return nullptr;
        auto copy = idCopy(shape);
        QList<GisShapePoint>& ring = static_cast<GisShapePolygon&>(*copy).parts()[part];
        ring.insert(vertex, point);
        if (editable < source.size())
            ring.back() = ring.front();
        return copy;
    }
    return nullptr;
}

std::unique_ptr<Core::Shapes::GisShape> GisViewer::shapeWithMovedVertex(const GisShape& shape, int part, int vertex,
                                                                        const GisShapePoint& position)
{
    if (part < 0 || vertex < 0 || position.isEmpty())
        return nullptr;
    if (dynamic_cast<const GisShapePoint*>(&shape)) {
        if (part != 0 || vertex != 0)
            return nullptr;
        auto copy = idCopy(shape);
        auto& point = static_cast<GisShapePoint&>(*copy);
        point.setX(position.x());
        point.setY(position.y());
        return copy;
    }
    const GisShapePoint point(position.x(), position.y());
    if (const auto* polyline = dynamic_cast<const GisShapePolyline*>(&shape)) {
        if (part >= polyline->parts().size() || vertex >= polyline->parts().at(part).size())
            return nullptr;
        auto copy = idCopy(shape);
        static_cast<GisShapePolyline&>(*copy).parts()[part][vertex] = point;
        return copy;
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        if (part >= polygon->parts().size())
            return nullptr;
        const QList<GisShapePoint>& source = polygon->parts().at(part);
        const int editable = editableVertexCount(shape, part);
        if (vertex >= editable || source.size() < 3)
            return nullptr;
        auto copy = idCopy(shape);
        QList<GisShapePoint>& ring = static_cast<GisShapePolygon&>(*copy).parts()[part];
        ring[vertex] = point;
        if (vertex == 0 && editable < source.size())
            ring.back() = point;
        return copy;
    }
    return nullptr;
}

std::unique_ptr<Core::Shapes::GisShape> GisViewer::shapeWithDeletedVertex(const GisShape& shape, int part, int vertex)
{
    if (part < 0 || vertex < 0)
        return nullptr;
    if (const auto* polyline = dynamic_cast<const GisShapePolyline*>(&shape)) {
        if (part >= polyline->parts().size())
            return nullptr;
        const qsizetype n = polyline->parts().at(part).size();
        if (n < 3 || vertex >= n)
            return nullptr;
        auto copy = idCopy(shape);
        static_cast<GisShapePolyline&>(*copy).parts()[part].removeAt(vertex);
        return copy;
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape)) {
        if (part >= polygon->parts().size())
            return nullptr;
        const QList<GisShapePoint>& source = polygon->parts().at(part);
        const int editable = editableVertexCount(shape, part);
        if (editable < 4 || vertex >= editable)
            return nullptr;
        auto copy = idCopy(shape);
        QList<GisShapePoint>& ring = static_cast<GisShapePolygon&>(*copy).parts()[part];
        ring.removeAt(vertex);
        if (editable < source.size())
            ring.back() = ring.front();
        return copy;
    }
    return nullptr;
}

bool GisViewer::replaceFeatureGeometryInEditLayer(const FeatureHitTestResult& hit, std::unique_ptr<GisShape> geometry,
                                                  const QString& reason, FeatureHitTestResult* refreshed)
{
    if (!hit.isValid() || !hit.shape || !geometry || geometry->isEmpty())
        return false;
    GisLayerVector* layer = layerAt(hit.layerIndex);
    if (!layer || !layer->isEditing())
        return false;
    // The hit is copied: it may be a selection entry that events change.
    const FeatureHitTestResult target = hit;
    const int shapeId = target.fromFeatureSource ? -1 : target.shape->id();
    if (!prepareForEditMutation(reason))
        return false;
    if (layerAt(target.layerIndex) != layer || !layer->isEditing())
        return false;
    FeatureHitTestResult fresh;
    if (target.fromFeatureSource) {
        auto* gdal = dynamic_cast<GisLayerGdalVector*>(layer);
        if (!gdal || target.featureId <= 0)
            return false;
        geometry->setId(target.featureId);
        if (!gdal->setProviderFeatureGeometryEdit(target.featureId, std::move(geometry)))
            return false;
        const GisShape* pending = gdal->providerFeatureGeometryEdit(target.featureId);
        std::unique_ptr<GisShape> clone = pending ? pending->clone() : nullptr;
        if (!clone)
            return false;
        clone->setId(target.featureId);
        const GisShapePoint centre = pending->extent().center();
        fresh = createHitTestResult(layer, std::move(clone), target.layerIndex, centre);
        fresh.fromFeatureSource = true;
        fresh.attributeProvider = target.attributeProvider;
    } else {
        if (!layer->getShape(shapeId))
            return false;
        geometry->setId(shapeId);
        if (!layer->setShapeGeometryEdit(shapeId, std::move(geometry)))
            return false;
        GisShape* current = layer->getShape(shapeId);
        if (!current)
            return false;
        fresh = createHitTestResult(layer, current, target.layerIndex, current->extent().center());
    }
    for (FeatureHitTestResult& entry : m_selectedFeatures) {
        if (sameFeatureHit(entry, fresh)) {
            entry = fresh;
            break;
        }
    }
    // Entries of the replaced shape that did not match by id must not keep
    // pointing at it.
    reconcileSelectionWithLayers();
    update();
    emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
    emit layerEditStateChanged(layer);
    if (refreshed)
        *refreshed = fresh;
    return true;
}

void GisViewer::setActiveEditVertex(const FeatureHitTestResult& hit, int part, int vertex)
{
    m_activeEditVertexHit = hit;
    m_activeEditVertexPart = part;
    m_activeEditVertexIndex = vertex;
    update();
}

bool GisViewer::editVertex(const FeatureHitTestResult& hit, std::unique_ptr<GisShape> geometry, const QString& reason,
                           int part, int vertex)
{
    FeatureHitTestResult fresh;
    if (!replaceFeatureGeometryInEditLayer(hit, std::move(geometry), reason, &fresh))
        return false;
    setActiveEditVertex(fresh, part, vertex);
    return true;
}

bool GisViewer::insertFeatureVertexInEditLayer(const FeatureHitTestResult& hit, int part, int vertex,
                                               const GisShapePoint& position)
{
    if (!hit.isValid() || !hit.shape || position.isEmpty())
        return false;
    return editVertex(hit, shapeWithInsertedVertex(*hit.shape, part, vertex, position),
                      QStringLiteral("insert_vertex"), part, vertex);
}

bool GisViewer::moveFeatureVertexInEditLayer(const FeatureHitTestResult& hit, int part, int vertex,
                                             const GisShapePoint& position)
{
    if (!hit.isValid() || !hit.shape || position.isEmpty())
        return false;
    return editVertex(hit, shapeWithMovedVertex(*hit.shape, part, vertex, position), QStringLiteral("move_vertex"),
                      part, vertex);
}

bool GisViewer::deleteFeatureVertexInEditLayer(const FeatureHitTestResult& hit, int part, int vertex)
{
    if (!hit.isValid() || !hit.shape)
        return false;
    FeatureHitTestResult fresh;
    if (!replaceFeatureGeometryInEditLayer(hit, shapeWithDeletedVertex(*hit.shape, part, vertex),
                                           QStringLiteral("delete_vertex"), &fresh))
        return false;
    const int count = editableVertexCount(*fresh.shape, part);
    const int active = std::min(vertex, count - 1);
    if (active < 0)
        clearActiveEditVertex();
    else
        setActiveEditVertex(fresh, part, active);
    return true;
}

bool GisViewer::deleteSelectedVertexFromEditLayer()
{
    if (!m_activeEditVertexHit.isValid())
        return false;
    // Copied: the deletion replaces the active vertex it reads from.
    const FeatureHitTestResult hit = m_activeEditVertexHit;
    return deleteFeatureVertexInEditLayer(hit, m_activeEditVertexPart, m_activeEditVertexIndex);
}

bool GisViewer::canEditSelectedVertices() const
{
    if (m_selectedFeatures.isEmpty())
        return false;
    for (const FeatureHitTestResult& hit : m_selectedFeatures) {
        if (!isEditableFeatureHit(hit))
            return false;
        const bool lineOrArea = dynamic_cast<const GisShapePolyline*>(hit.shape)
            || dynamic_cast<const GisShapePolygon*>(hit.shape);
        if (editableVertexCount(*hit.shape, 0) < 1 && !lineOrArea)
            return false;
    }
    return true;
}

} // namespace Vantrel::Viewer
