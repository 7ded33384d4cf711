#include "viewer/interop/LayerInfoJson.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/layers/layers/GisLayer.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/interop/ViewerJsonConversions.h"
#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer::Interop {

using Core::CoordinateSystems::CoordinateSystem;
using Core::Layers::GisLayer;
using Core::Layers::GisLayerVector;

namespace {

QJsonObject coordinateSystemObject(const CoordinateSystem* system)
{
    QJsonObject object;
    object.insert(QStringLiteral("epsgCode"), system ? system->epsgCode() : 0);
    object.insert(QStringLiteral("name"), system ? system->name() : QString());
    object.insert(QStringLiteral("isGeographic"), system ? system->isGeographic() : false);
    object.insert(QStringLiteral("isProjected"), system ? system->isProjected() : false);
    return object;
}

} // namespace

int layerFeatureCount(const GisLayer* layer)
{
    // A GDAL layer may keep its features in the data source: ask it, not the memory.
    if (const auto* gdal = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalVector*>(layer))
        return gdal->providerFeatureCount();
    if (const auto* vector = dynamic_cast<const GisLayerVector*>(layer))
        return vector->count();
    return 0;
}

QJsonObject layerInfoObject(const GisViewer* viewer, int index)
{
    const GisLayer* layer = viewer ? viewer->mapLayerAt(index) : nullptr;
    const auto* vector = dynamic_cast<const GisLayerVector*>(layer);
    QJsonObject object;
    object.insert(QStringLiteral("isValid"), layer != nullptr);
    object.insert(QStringLiteral("index"), index);
    object.insert(QStringLiteral("name"), layer ? layer->name() : QString());
    object.insert(QStringLiteral("displayText"), layer ? viewer->layerDisplayText(index) : QString());
    object.insert(QStringLiteral("visible"), layer ? layer->visible() : false);
    object.insert(QStringLiteral("isOpen"), layer ? layer->isOpen() : false);
    object.insert(QStringLiteral("canEdit"), layer ? layer->canEdit() : false);
    object.insert(QStringLiteral("isEditing"), layer ? layer->isEditing() : false);
    object.insert(QStringLiteral("isDirty"), layer ? layer->isDirty() : false);
    object.insert(QStringLiteral("contentRevision"), layer ? static_cast<double>(layer->contentRevision()) : 0.0);
    object.insert(QStringLiteral("shapeType"), layer ? static_cast<int>(viewer->layerShapeType(index)) : 0);
    object.insert(QStringLiteral("featureCount"), layerFeatureCount(layer));
    object.insert(QStringLiteral("path"), vector ? vector->path() : QString());
    object.insert(QStringLiteral("minVisibleScale"), layer ? layer->minVisibleScale() : 0.0);
    object.insert(QStringLiteral("maxVisibleScale"), layer ? layer->maxVisibleScale() : 0.0);
    object.insert(QStringLiteral("hasVisibleScaleRange"), layer ? layer->hasVisibleScaleRange() : false);
    const Core::Shapes::GisExtent extent =
        layer ? viewer->layerProjectedExtent(index) : Core::Shapes::GisExtent::empty();
    object.insert(QStringLiteral("projectedExtent"), extent.isEmpty() ? QJsonObject() : extentToJson(extent));
    object.insert(QStringLiteral("coordinateSystem"), coordinateSystemObject(layer ? layer->coordinateSystem() : nullptr));
    object.insert(QStringLiteral("readError"), layer ? viewer->layerReadError(index) : QString());
    object.insert(QStringLiteral("recordsWithoutGeometry"),
                  layer ? static_cast<double>(viewer->layerRecordsWithoutGeometry(index)) : 0.0);
    return object;
}

QJsonArray layersInfoArray(const GisViewer* viewer)
{
    QJsonArray array;
    if (!viewer)
        return array;
    const int count = viewer->layerCount();
    for (int index = 0; index < count; ++index)
        array.append(layerInfoObject(viewer, index));
    return array;
}

} // namespace Vantrel::Viewer::Interop
