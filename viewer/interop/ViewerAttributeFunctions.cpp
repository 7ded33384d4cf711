// Attribute definitions and values of vector layers, and layer shape types.
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerJsonConversions.h"

#include "core/layers/layers/GisAttributeDefinition.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Layers::Defs::GisAttributeDefinition;

namespace {

const QString emptyObject = QStringLiteral("{}");
const QString emptyArray = QStringLiteral("[]");

GisLayerVector* vectorLayerAt(void* handle, int layerIndex)
{
    GisViewer* viewer = viewerFromHandle(handle);
    return viewer ? dynamic_cast<GisLayerVector*>(viewer->mapLayerAt(layerIndex)) : nullptr;
}

QJsonObject definitionToJson(const GisAttributeDefinition& definition)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), definition.name);
    object.insert(QStringLiteral("type"), definition.type);
    object.insert(QStringLiteral("length"), definition.length);
    object.insert(QStringLiteral("decimalCount"), definition.decimalCount);
    return object;
}

} // namespace

extern "C" {

bool VantrelViewer_AddLayerAttributeDefinition(void* viewer, int layerIndex, const wchar_t* name, int type,
                                               int length, int decimalCount)
{
    try {
        GisLayerVector* layer = vectorLayerAt(viewer, layerIndex);
        if (!layer)
            return false;
        GisAttributeDefinition definition;
        definition.name = hostText(name).trimmed();
        if (definition.name.isEmpty())
            return false;
        definition.type = type;
        definition.length = length;
        definition.decimalCount = decimalCount;
        layer->addAttributeDefinition(definition);
        return true;
    } catch (...) {
        return false;
    }
}

int VantrelViewer_GetLayerAttributeDefinitionsJson(void* viewer, int layerIndex, wchar_t* buffer, int capacity)
{
    return handOutBuiltText(emptyArray, buffer, capacity, [&]() -> std::optional<QString> {
        const GisLayerVector* layer = vectorLayerAt(viewer, layerIndex);
        if (!layer)
            return std::nullopt;
        QJsonArray definitions;
        for (const GisAttributeDefinition& definition : layer->attributeDefinitions())
            definitions.append(definitionToJson(definition));
        return compactJson(definitions);
    });
}

int VantrelViewer_GetLayerFeatureAttributesJson(void* viewer, int layerIndex, int row, wchar_t* buffer,
                                                int capacity)
{
    return handOutBuiltText(emptyObject, buffer, capacity, [&]() -> std::optional<QString> {
        const GisLayerVector* layer = vectorLayerAt(viewer, layerIndex);
        if (!layer || row < 0)
            return std::nullopt;
        return attributesToJson(layer->attributesForRow(row));
    });
}

int VantrelViewer_GetDefaultAttributesForLayerJson(void* viewer, int layerIndex, wchar_t* buffer, int capacity)
{
    return handOutViewerText(
        viewer, buffer, capacity,
        [layerIndex](GisViewer& target) { return attributesToJson(target.defaultAttributesForLayer(layerIndex)); },
        emptyObject);
}

int VantrelViewer_GetLayerShapeType(void* viewer, int layerIndex)
{
    try {
        GisViewer* target = viewerFromHandle(viewer);
        return target ? static_cast<int>(target->layerShapeType(layerIndex)) : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
