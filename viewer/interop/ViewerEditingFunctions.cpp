// Edit sessions, adding and changing features and attribute texts for C
// hosts. Each function forwards to one edit operation of the viewer, which
// keeps the sessions, the undo history and the messages.
#include "viewer/interop/LayerShapefileExport.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerJsonConversions.h"

#include "viewer/widget/GisViewer.h"

#include <cmath>
#include <optional>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Shapes::GisShapePoint;

namespace {

using Attributes = QHash<QString, QVariant>;

std::optional<Attributes> attributesFrom(const wchar_t* json)
{
    bool ok = false;
    Attributes attributes = parseAttributesJson(json, &ok);
    if (!ok)
        return std::nullopt;
    return attributes;
}

bool finite(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

// A point list whose every coordinate is finite; a NaN vertex would be
// written into the layer and its file.
std::optional<QList<GisShapePoint>> finitePoints(const double* xy, int count)
{
    QList<GisShapePoint> points = readPointList(xy, count);
    for (const GisShapePoint& point : std::as_const(points)) {
        if (!finite(point.x(), point.y()))
            return std::nullopt;
    }
    return points;
}

using AddOperation = bool (GisViewer::*)(int, const QList<GisShapePoint>&);
using AddWithAttributesOperation = bool (GisViewer::*)(int, const QList<GisShapePoint>&, const Attributes&);

bool addVertices(void* handle, int layerIndex, const double* xy, int count, AddOperation operation)
{
    return readViewer(handle, false, [&](GisViewer& viewer) {
        const std::optional<QList<GisShapePoint>> points = finitePoints(xy, count);
        return points && (viewer.*operation)(layerIndex, *points);
    });
}

bool addVerticesWithAttributes(void* handle, int layerIndex, const double* xy, int count, const wchar_t* json,
                               AddWithAttributesOperation operation)
{
    return readViewer(handle, false, [&](GisViewer& viewer) {
        const std::optional<Attributes> attributes = attributesFrom(json);
        if (!attributes)
            return false;
        const std::optional<QList<GisShapePoint>> points = finitePoints(xy, count);
        return points && (viewer.*operation)(layerIndex, *points, *attributes);
    });
}

} // namespace

extern "C" {

bool VantrelViewer_CanEditLayer(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.canEditLayer(layerIndex); });
}

bool VantrelViewer_BeginEditLayer(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.beginEditLayer(layerIndex); });
}

bool VantrelViewer_CommitEditLayer(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.commitEditLayer(layerIndex); });
}

bool VantrelViewer_RollbackEditLayer(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.rollbackEditLayer(layerIndex); });
}

bool VantrelViewer_IsLayerEditing(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.isLayerEditing(layerIndex); });
}

bool VantrelViewer_IsLayerDirty(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.isLayerDirty(layerIndex); });
}

bool VantrelViewer_CanUndoEditLayer(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.canUndoEditLayer(layerIndex); });
}

bool VantrelViewer_CanRedoEditLayer(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.canRedoEditLayer(layerIndex); });
}

bool VantrelViewer_UndoEditLayer(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.undoEditLayer(layerIndex); });
}

bool VantrelViewer_RedoEditLayer(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.redoEditLayer(layerIndex); });
}

int VantrelViewer_GetActiveEditLayerIndex(void* viewer)
{
    GisViewer* v = viewerFromHandle(viewer);
    return v ? v->activeEditLayerIndex() : -1;
}

bool VantrelViewer_SetActiveEditLayerIndex(void* viewer, int layerIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.setActiveEditLayerIndex(layerIndex); });
}

bool VantrelViewer_AddPointToEditLayer(void* viewer, int layerIndex, double x, double y)
{
    return readViewer(viewer, false, [&](GisViewer& v) {
        return finite(x, y) && v.addPointToEditLayer(layerIndex, GisShapePoint(x, y));
    });
}

bool VantrelViewer_AddPointToEditLayerWithAttributes(void* viewer, int layerIndex, double x, double y,
                                                     const wchar_t* attributesJson)
{
    return readViewer(viewer, false, [&](GisViewer& v) {
        const std::optional<Attributes> attributes = attributesFrom(attributesJson);
        return attributes && finite(x, y) && v.addPointToEditLayer(layerIndex, GisShapePoint(x, y), *attributes);
    });
}

bool VantrelViewer_AddPolylineToEditLayer(void* viewer, int layerIndex, const double* xy, int count)
{
    return addVertices(viewer, layerIndex, xy, count, &GisViewer::addPolylineToEditLayer);
}

bool VantrelViewer_AddPolylineToEditLayerWithAttributes(void* viewer, int layerIndex, const double* xy, int count,
                                                        const wchar_t* attributesJson)
{
    return addVerticesWithAttributes(viewer, layerIndex, xy, count, attributesJson,
                                     &GisViewer::addPolylineToEditLayer);
}

bool VantrelViewer_AddPolygonToEditLayer(void* viewer, int layerIndex, const double* xy, int count)
{
    return addVertices(viewer, layerIndex, xy, count, &GisViewer::addPolygonToEditLayer);
}

bool VantrelViewer_AddPolygonToEditLayerWithAttributes(void* viewer, int layerIndex, const double* xy, int count,
                                                       const wchar_t* attributesJson)
{
    return addVerticesWithAttributes(viewer, layerIndex, xy, count, attributesJson,
                                     &GisViewer::addPolygonToEditLayer);
}

bool VantrelViewer_DeleteShapeFromEditLayer(void* viewer, int layerIndex, int shapeId)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return v.deleteShapeFromEditLayer(layerIndex, shapeId); });
}

bool VantrelViewer_DeleteSelectedFeaturesFromEditLayer(void* viewer)
{
    return readViewer(viewer, false, [](GisViewer& v) { return v.deleteSelectedFeaturesFromEditLayer(); });
}

bool VantrelViewer_DeleteSelectedVertexFromEditLayer(void* viewer)
{
    return readViewer(viewer, false, [](GisViewer& v) { return v.deleteSelectedVertexFromEditLayer(); });
}

bool VantrelViewer_MoveSelectedFeaturesInEditLayer(void* viewer, double dx, double dy)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return finite(dx, dy) && v.moveSelectedFeaturesInEditLayer(dx, dy); });
}

bool VantrelViewer_DeleteSelectedFeatureVertexInEditLayer(void* viewer, int partIndex, int vertexIndex)
{
    return readViewer(viewer, false, [&](GisViewer& v) {
        const QList<GisViewer::FeatureHitTestResult> selection = v.selectedFeatures();
        return !selection.isEmpty() && v.deleteFeatureVertexInEditLayer(selection.first(), partIndex, vertexIndex);
    });
}

bool VantrelViewer_InsertSelectedFeatureVertexInEditLayer(void* viewer, int partIndex, int vertexIndex, double x,
                                                          double y)
{
    return readViewer(viewer, false, [&](GisViewer& v) {
        if (!finite(x, y))
            return false;
        const QList<GisViewer::FeatureHitTestResult> selection = v.selectedFeatures();
        return !selection.isEmpty()
            && v.insertFeatureVertexInEditLayer(selection.first(), partIndex, vertexIndex, GisShapePoint(x, y));
    });
}

bool VantrelViewer_CanEditSelectedFeatures(void* viewer)
{
    return readViewer(viewer, false, [](GisViewer& v) { return v.canEditSelectedFeatures(); });
}

bool VantrelViewer_CanMoveSelectedFeatures(void* viewer)
{
    return VantrelViewer_CanEditSelectedFeatures(viewer);
}

bool VantrelViewer_CanEditSelectedVertices(void* viewer)
{
    return readViewer(viewer, false, [](GisViewer& v) { return v.canEditSelectedVertices(); });
}

bool VantrelViewer_SetShapeAttributesInEditLayerJson(void* viewer, int layerIndex, int shapeId,
                                                     const wchar_t* attributesJson)
{
    return readViewer(viewer, false, [&](GisViewer& v) {
        const std::optional<Attributes> attributes = attributesFrom(attributesJson);
        return attributes && v.setShapeAttributesInEditLayer(layerIndex, shapeId, *attributes);
    });
}

bool VantrelViewer_SetFeatureAttributesInEditLayerJson(void* viewer, int layerIndex, int shapeId, int featureId,
                                                       const wchar_t* attributesJson)
{
    return readViewer(viewer, false, [&](GisViewer& v) {
        const std::optional<Attributes> attributes = attributesFrom(attributesJson);
        return attributes && v.setFeatureAttributesInEditLayer(layerIndex, shapeId, featureId, *attributes);
    });
}

void VantrelViewer_SetNewFeatureAttributesJson(void* viewer, const wchar_t* attributesJson)
{
    readViewer(viewer, false, [&](GisViewer& v) {
        const std::optional<Attributes> attributes = attributesFrom(attributesJson);
        if (attributes)
            v.setNewFeatureAttributes(*attributes);
        return true;
    });
}

int VantrelViewer_GetNewFeatureAttributesJson(void* viewer, wchar_t* buffer, int capacity)
{
    const QString empty = QStringLiteral("{}");
    GisViewer* v = viewerFromHandle(viewer);
    if (!v)
        return handOutText(empty, buffer, capacity, empty);
    try {
        return handOutText(attributesToJson(v->newFeatureAttributes()), buffer, capacity, empty);
    } catch (...) {
        return handOutText(empty, buffer, capacity, empty);
    }
}

void VantrelViewer_ClearNewFeatureAttributes(void* viewer)
{
    if (GisViewer* v = viewerFromHandle(viewer))
        v->clearNewFeatureAttributes();
}

bool VantrelViewer_SaveLayerAsShapefile(void* viewer, int layerIndex, const wchar_t* path)
{
    return readViewer(viewer, false, [&](GisViewer& v) { return saveLayerAsShapefile(v.mapLayerAt(layerIndex), hostText(path)); });
}

} // extern "C"
