// Changing and deleting existing features of layers in an edit session:
// in-memory shapes by shape id, rows of a GDAL-backed layer as pending
// provider edits by feature id.
#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/widget/ShapeTranslation.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer {

using FeatureSources::FeatureHitTestResult;
using Formats::Common::Gdal::GisLayerGdalVector;

namespace {

// One selected feature as the multi-feature operations see it.
struct FeatureRecord {
    int layerIndex = -1;
    int shapeId = -1;
    int featureId = -1;
    bool provider = false;
    const Core::Shapes::GisShape* shape = nullptr; // compared only, never followed
    std::shared_ptr<Core::Shapes::GisShape> ownedShape;
    std::function<QHash<QString, QVariant>()> attributeProvider;
};

FeatureRecord recordOf(const FeatureHitTestResult& hit)
{
    FeatureRecord record;
    record.layerIndex = hit.layerIndex;
    record.shapeId = hit.shape ? hit.shape->id() : -1;
    record.featureId = hit.featureId;
    record.provider = hit.fromFeatureSource;
    record.shape = hit.shape;
    record.ownedShape = hit.ownedShape;
    record.attributeProvider = hit.attributeProvider;
    return record;
}

QList<FeatureRecord> recordsOf(const QList<FeatureHitTestResult>& hits)
{
    QList<FeatureRecord> records;
    for (const FeatureHitTestResult& hit : hits)
        records.append(recordOf(hit));
    return records;
}

} // namespace

bool GisViewer::removeSelectionEntriesOfShape(const GisLayer* layer, const GisShape* shape)
{
    const auto matches = [&](const FeatureHitTestResult& hit) { return hit.layer == layer && hit.shape == shape; };
    if (matches(m_activeEditVertexHit))
        clearActiveEditVertex();
    return m_selectedFeatures.removeIf(matches) > 0;
}

bool GisViewer::deleteShapeFromEditLayer(int index, int shapeId)
{
    GisLayerVector* layer = layerAt(index);
    if (!layer)
        return false;
    if (!prepareForEditMutation(QStringLiteral("delete_shape")))
        return false;
    if (layerAt(index) != layer)
        return false;
    const GisShape* shape = layer->getShape(shapeId);
    if (!layer->deleteShapeEdit(shapeId))
        return false;
    // The deleted shape now lives only in the history, and the ids behind it
    // moved down by one.
    bool selectionChangedHere = removeSelectionEntriesOfShape(layer, shape);
    selectionChangedHere = reconcileSelectionWithLayers() || selectionChangedHere;
    if (selectionChangedHere)
        emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
    invalidateRenderCache(true, true);
    update();
    emit layerEditStateChanged(layer);
    return true;
}

bool GisViewer::deleteSelectedFeaturesFromEditLayer()
{
    if (!canEditSelectedFeatures())
        return false;
    if (!prepareForEditMutation(QStringLiteral("delete_selected")))
        return false;
    // The selection is read after the preparation, whose events may have
    // changed it or the layers.
    if (!canEditSelectedFeatures())
        return false;
    QList<FeatureRecord> records = recordsOf(m_selectedFeatures);

    // Later shapes first: deleting an in-memory shape renumbers those after it.
    std::sort(records.begin(), records.end(), [](const FeatureRecord& a, const FeatureRecord& b) {
        return a.layerIndex != b.layerIndex ? a.layerIndex > b.layerIndex : a.shapeId > b.shapeId;
    });
    QSet<GisLayer*> changedLayers;
    bool complete = true;
    bool selectionTouched = false;
    for (const FeatureRecord& record : std::as_const(records)) {
        GisLayerVector* layer = layerAt(record.layerIndex);
        bool deleted = false;
        if (layer && record.provider) {
            auto* gdal = dynamic_cast<GisLayerGdalVector*>(layer);
            deleted = gdal && record.featureId >= 1 && gdal->deleteProviderFeatureEdit(record.featureId);
        } else if (layer) {
            deleted = layer->getShape(record.shapeId) && layer->deleteShapeEdit(record.shapeId);
        }
        if (!deleted) {
            complete = false;
            break;
        }
        changedLayers.insert(layer);
        selectionTouched = removeSelectionEntriesOfShape(layer, record.shape) || selectionTouched;
    }
    if (!complete) {
        // What was deleted stays deleted; the selection must not keep it.
        selectionTouched = reconcileSelectionWithLayers() || selectionTouched;
        if (selectionTouched) {
            emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
            update();
        }
        return false;
    }
    if (!m_selectedFeatures.isEmpty() || selectionTouched) {
        clearActiveEditVertex();
        m_selectedFeatures.clear();
        emit selectionChanged(0);
        update();
    }
    invalidateRenderCache(true, true);
    update();
    for (GisLayer* layer : std::as_const(changedLayers))
        emit layerEditStateChanged(layer);
    return true;
}

bool GisViewer::moveSelectedFeaturesInEditLayer(double dx, double dy)
{
    if (!canEditSelectedFeatures())
        return false;
    if (std::abs(dx) < 1e-12 && std::abs(dy) < 1e-12)
        return true;
    return moveSelectedFeaturesBy([dx, dy](const GisLayer*, double& x, double& y) {
        x = dx;
        y = dy;
        return true;
    });
}

bool GisViewer::moveSelectedFeaturesBetween(const GisShapePoint& from, const GisShapePoint& to)
{
    if (!canEditSelectedFeatures())
        return false;
    return moveSelectedFeaturesBy([this, from, to](const GisLayer* layer, double& dx, double& dy) {
        return layerMoveOffset(from, to, layer, dx, dy);
    });
}

bool GisViewer::moveSelectedFeaturesBy(const std::function<bool(const GisLayer*, double&, double&)>& offsetFor)
{
    if (!prepareForEditMutation(QStringLiteral("move_selected")))
        return false;
    if (!canEditSelectedFeatures())
        return false;
    QList<FeatureRecord> records = recordsOf(m_selectedFeatures);
    QList<FeatureHitTestResult> moved;
    QSet<GisLayer*> changedLayers;
    bool complete = true;
    for (const FeatureRecord& record : std::as_const(records)) {
        GisLayerVector* layer = layerAt(record.layerIndex);
        double dx = 0.0;
        double dy = 0.0;
        if (!layer || !layer->isEditing() || !offsetFor(layer, dx, dy)) {
            complete = false;
            break;
        }
        if (record.provider) {
            auto* gdal = dynamic_cast<GisLayerGdalVector*>(layer);
            const GisShape* geometry = record.ownedShape ? record.ownedShape.get()
                : gdal ? gdal->providerFeatureGeometryEdit(record.featureId)
                       : nullptr;
            std::unique_ptr<GisShape> copy =
                gdal && record.featureId >= 1 && geometry ? translatedShapeCopy(*geometry, dx, dy) : nullptr;
            if (!copy) {
                complete = false;
                break;
            }
            copy->setId(record.featureId);
            if (!gdal->setProviderFeatureGeometryEdit(record.featureId, std::move(copy))) {
                complete = false;
                break;
            }
            changedLayers.insert(layer);
            const GisShape* pending = gdal->providerFeatureGeometryEdit(record.featureId);
            if (std::unique_ptr<GisShape> clone = pending ? pending->clone() : nullptr) {
                clone->setId(record.featureId);
                const GisShapePoint centre = pending->extent().center();
                FeatureHitTestResult hit = createHitTestResult(layer, std::move(clone), record.layerIndex, centre);
                hit.fromFeatureSource = true;
                if (record.attributeProvider)
                    hit.attributeProvider = record.attributeProvider;
                moved.append(std::move(hit));
            }
            continue;
        }
        const GisShape* current = layer->getShape(record.shapeId);
        std::unique_ptr<GisShape> copy = current ? translatedShapeCopy(*current, dx, dy) : nullptr;
        if (!copy || !layer->setShapeGeometryEdit(record.shapeId, std::move(copy))) {
            complete = false;
            break;
        }
        changedLayers.insert(layer);
        if (GisShape* shape = layer->getShape(record.shapeId))
            moved.append(createHitTestResult(layer, shape, record.layerIndex, shape->extent().center()));
    }
    if (!complete) {
        // Moved shapes were replaced: their old objects live only in the history.
        if (reconcileSelectionWithLayers()) {
            emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
            update();
        }
        return false;
    }
    m_selectedFeatures = moved;
    reconcileSelectionWithLayers();
    invalidateRenderCache(true, true);
    update();
    emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
    for (GisLayer* layer : std::as_const(changedLayers))
        emit layerEditStateChanged(layer);
    return true;
}

bool GisViewer::setFeatureAttributesInEditLayer(int index, int shapeId, int featureId,
                                                const QHash<QString, QVariant>& attributes)
{
    GisLayerVector* layer = layerAt(index);
    if (!layer || !layer->isEditing())
        return false;
    if (!prepareForEditMutation(QStringLiteral("set_attributes")))
        return false;
    if (layerAt(index) != layer || !layer->isEditing())
        return false;
    bool applied = false;
    auto* gdal = dynamic_cast<GisLayerGdalVector*>(layer);
    if (gdal && featureId > 0)
        applied = gdal->setProviderFeatureAttributesEdit(featureId, attributes);
    else
        applied = layer->getShape(shapeId) && layer->setShapeAttributesEdit(shapeId, attributes);
    if (!applied)
        return false;
    invalidateRenderCache(true, true);
    update();
    emit layerEditStateChanged(layer);
    return true;
}

bool GisViewer::setShapeAttributesInEditLayer(int index, int shapeId, const QHash<QString, QVariant>& attributes)
{
    return setFeatureAttributesInEditLayer(index, shapeId, -1, attributes);
}

} // namespace Vantrel::Viewer
