#include "globe/scene/SceneLayerImport.h"

#include "globe/scene/SceneBuildingImport.h"
#include "globe/scene/SceneLayerValidation.h"
#include "globe/scene/SceneModelImport.h"
#include "globe/scene/ScenePayloadConversion.h"

#include <QFileInfo>

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

void throwIfCancelled(const std::atomic<bool>& cancel)
{
    if (cancel.load())
        throw std::runtime_error("Cancelled.");
}

} // namespace

GlobeSceneLayer importSceneLayer(QJsonObject settings, const std::atomic<bool>& cancel)
{
    GlobeSceneLayer layer;
    layer.settings = settings;
    if (!validateSceneLayerState(settings, layer.error))
        return layer;
    throwIfCancelled(cancel);

    const QString path = QStringLiteral("path");
    settings.insert(path, QFileInfo(settings.value(path).toString()).absoluteFilePath());
    layer.settings = settings;
    if (settings.value(QLatin1String("streamedBuildings")).toBool(false)) {
        layer.description = QStringLiteral("Waiting for local extrusion coverage.");
        return layer;
    }
    if (settings.value(QLatin1String("kind")).toString() == QLatin1String("model"))
        importModelLayer(layer, cancel);
    else
        importBuildingLayer(layer, cancel);
    throwIfCancelled(cancel);
    focusSceneLayer(layer);
    return layer;
}

} // namespace Vantrel3D::GlobeRuntime
