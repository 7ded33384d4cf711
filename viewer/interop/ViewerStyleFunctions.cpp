#include "viewer/interop/LayerStyleJson.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisColorRampRegistry.h"
#include "core/layers/symbology/GisDefaultSymbolStyles.h"
#include "core/layers/symbology/GisSymbolRenderer.h"
#include "core/layers/symbology/GisSymbolRendererFactory.h"
#include "viewer/widget/GisViewer.h"

#include <QColor>
#include <QJsonArray>

#include <optional>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using namespace Vantrel::Core::Symbology;
using Vantrel::Core::Layers::GisLayer;
using Vantrel::Core::Layers::GisLayerVector;

namespace {

GisLayer* layerOf(void* handle, int layerIndex)
{
    GisViewer* viewer = viewerFromHandle(handle);
    return viewer ? viewer->mapLayerAt(layerIndex) : nullptr;
}

// A null or blank name is the default ramp; a name the registry lacks fails.
std::optional<GisColorRamp> rampFor(const wchar_t* rampName)
{
    const QString name = hostText(rampName).trimmed();
    if (name.isEmpty())
        return GisColorRampRegistry::defaultRamp();
    GisColorRamp ramp;
    if (!GisColorRampRegistry::tryGetRamp(name, ramp))
        return std::nullopt;
    return ramp;
}

GisSymbolStyleTarget targetFor(int target)
{
    return target >= 1 && target <= 3 ? static_cast<GisSymbolStyleTarget>(target) : GisSymbolStyleTarget::Color;
}

bool install(void* handle, GisLayer& layer, std::unique_ptr<GisSymbolRenderer> renderer)
{
    if (!renderer)
        return false;
    layer.setSymbolRenderer(std::move(renderer));
    viewerFromHandle(handle)->invalidateRenderCache(true, false);
    return true;
}

} // namespace

extern "C" {

int VantrelViewer_GetLayerStyleJson(void* viewer, int layerIndex, wchar_t* buffer, int capacity)
{
    const QString empty = QStringLiteral("{}");
    try {
        GisLayer* layer = layerOf(viewer, layerIndex);
        if (!layer)
            return handOutText(empty, buffer, capacity, empty);
        return handOutText(compactJson(styleToJson(layer->style())), buffer, capacity, empty);
    } catch (...) {
        return handOutText(empty, buffer, capacity, empty);
    }
}

bool VantrelViewer_SetLayerStyleJson(void* viewer, int layerIndex, const wchar_t* json)
{
    try {
        GisLayer* layer = layerOf(viewer, layerIndex);
        if (!layer || !json)
            return false;
        const std::optional<QJsonObject> style = jsonObjectFromText(hostText(json).trimmed());
        if (!style)
            return false;
        layer->style() = styleFromJson(*style, layer->style());
        viewerFromHandle(viewer)->invalidateRenderCache(true, false);
        return true;
    } catch (...) {
        return false;
    }
}

int VantrelViewer_GetLayerSymbolRendererJson(void* viewer, int layerIndex, wchar_t* buffer, int capacity)
{
    try {
        GisLayer* layer = layerOf(viewer, layerIndex);
        if (!layer || !layer->symbolRenderer())
            return handOutText(QString(), buffer, capacity);
        return handOutText(compactJson(symbolRendererToJson(*layer->symbolRenderer())), buffer, capacity);
    } catch (...) {
        return handOutText(QString(), buffer, capacity);
    }
}

bool VantrelViewer_SetLayerSymbolRendererJson(void* viewer, int layerIndex, const wchar_t* json)
{
    try {
        GisLayer* layer = layerOf(viewer, layerIndex);
        if (!layer || !json)
            return false;
        return install(viewer, *layer, symbolRendererFromJson(hostText(json), layer->style()));
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_ClearLayerSymbolRenderer(void* viewer, int layerIndex)
{
    try {
        GisLayer* layer = layerOf(viewer, layerIndex);
        if (!layer)
            return false;
        layer->clearSymbolRenderer();
        viewerFromHandle(viewer)->invalidateRenderCache(true, false);
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_ApplyLayerCategorizedRenderer(void* viewer, int layerIndex, const wchar_t* fieldName,
                                                 const wchar_t* rampName, int maximumCategories, bool reverseRamp,
                                                 int sampleLimit, int target, double minimumSize,
                                                 double maximumSize)
{
    try {
        auto* layer = dynamic_cast<GisLayerVector*>(layerOf(viewer, layerIndex));
        if (!layer || !fieldName)
            return false;
        const std::optional<GisColorRamp> ramp = rampFor(rampName);
        if (!ramp)
            return false;
        return install(viewer, *layer,
                       GisSymbolRendererFactory::createCategorizedRenderer(
                           *layer, hostText(fieldName), *ramp, layer->style(), maximumCategories, reverseRamp,
                           sampleLimit, targetFor(target), minimumSize, maximumSize));
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_ApplyLayerGraduatedRenderer(void* viewer, int layerIndex, const wchar_t* fieldName, int method,
                                               int classCount, const wchar_t* rampName, double classParameter,
                                               const double* breaks, int breakCount, int rampMode,
                                               bool reverseRamp, int sampleLimit, int target, double minimumSize,
                                               double maximumSize)
{
    try {
        auto* layer = dynamic_cast<GisLayerVector*>(layerOf(viewer, layerIndex));
        if (!layer || !fieldName)
            return false;
        const std::optional<GisColorRamp> ramp = rampFor(rampName);
        if (!ramp)
            return false;
        QList<double> manualBreaks;
        if (breaks && breakCount >= 1) {
            manualBreaks.reserve(breakCount);
            for (int i = 0; i < breakCount; ++i)
                manualBreaks.append(breaks[i]);
        }
        const auto classification = method >= 0 && method <= 10 ? static_cast<GisClassificationMethod>(method)
                                                                 : GisClassificationMethod::Manual;
        const auto mode = rampMode == 1 ? GisColorRampMode::Centered : GisColorRampMode::Spread;
        return install(viewer, *layer,
                       GisSymbolRendererFactory::createGraduatedRenderer(
                           *layer, hostText(fieldName), classification, classCount, *ramp, layer->style(),
                           classParameter, manualBreaks, mode, reverseRamp, sampleLimit, targetFor(target),
                           minimumSize, maximumSize));
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_ContainsColorRamp(void*, const wchar_t* name)
{
    try {
        return GisColorRampRegistry::contains(hostText(name));
    } catch (...) {
        return false;
    }
}

int VantrelViewer_GetColorRampNamesJson(void*, wchar_t* buffer, int capacity)
{
    const QString empty = QStringLiteral("[]");
    try {
        QJsonArray names;
        for (const QString& name : GisColorRampRegistry::names())
            names.append(name);
        return handOutText(compactJson(names), buffer, capacity, empty);
    } catch (...) {
        return handOutText(empty, buffer, capacity, empty);
    }
}

bool VantrelViewer_SetMapStyleName(void* viewer, const wchar_t* name, bool applyToLayers)
{
    if (!viewer || !name)
        return false;
    try {
        const std::optional<GisSymbolTheme> theme = GisDefaultSymbolStyles::findThemeByName(hostText(name));
        if (!theme)
            return false;
        GisViewer* target = viewerFromHandle(viewer);
        if (!target)
            return false;
        target->setMapStyle(*theme, applyToLayers);
        return true;
    } catch (...) {
        return false;
    }
}

uint32_t VantrelViewer_GetMapBackgroundColor(void* viewer)
{
    if (!viewer)
        return 0;
    try {
        GisViewer* target = viewerFromHandle(viewer);
        return target ? static_cast<uint32_t>(target->mapBackgroundColor().rgba()) : 0;
    } catch (...) {
        return 0;
    }
}

void VantrelViewer_SetMapBackgroundColor(void* viewer, uint32_t argb)
{
    if (!viewer)
        return;
    try {
        if (GisViewer* target = viewerFromHandle(viewer))
            target->setMapBackgroundColor(QColor::fromRgba(argb));
    } catch (...) {
    }
}

} // extern "C"
