#include "viewer/interop/CoordinateSystemLookup.h"
#include "viewer/interop/VantrelViewerGeometry.h"
#include "viewer/interop/ViewerApplication.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/layers/layers/GisLayer.h"
#include "viewer/widget/GisViewer.h"

#include <QJsonObject>

#include <cmath>
#include <exception>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using namespace Vantrel::Core::CoordinateSystems;
using Vantrel::Core::Shapes::GisShapePoint;

extern "C" {

int VantrelViewer_CoordinateSystemFromEpsgJson(int epsg, wchar_t* buffer, int capacity)
{
    QString text;
    try {
        ensureViewerApplication();
        text = lookupEpsgJson(epsg);
    } catch (...) {
        text = lookupErrorJson(QStringLiteral("CRS lookup failed"));
    }
    return handOutText(text, buffer, capacity);
}

int VantrelViewer_CoordinateSystemFromAuthorityJson(const wchar_t* authority, int code, wchar_t* buffer,
                                                    int capacity)
{
    QString text;
    try {
        ensureViewerApplication();
        text = lookupAuthorityJson(hostText(authority), code);
    } catch (const std::exception& error) {
        text = lookupErrorJson(QString::fromUtf8(error.what()));
    } catch (...) {
        text = lookupErrorJson(QStringLiteral("CRS lookup failed"));
    }
    return handOutText(text, buffer, capacity);
}

int VantrelViewer_GetCoordinateSystemInfoJson(void* viewer, const wchar_t* definition, wchar_t* buffer, int capacity)
{
    QString text;
    try {
        if (!viewer || !definition) {
            text = errorObjectJson(QStringLiteral("Viewer and CRS definition are required"));
        } else if (const auto system = CoordinateSystemFactory::fromUserInput(hostText(definition))) {
            QJsonObject object;
            object.insert(QStringLiteral("epsg"), system->epsgCode());
            object.insert(QStringLiteral("name"), system->name());
            object.insert(QStringLiteral("geographic"), system->isGeographic());
            object.insert(QStringLiteral("definition"), system->definition());
            if (const auto metres = system->metersPerUnit())
                object.insert(QStringLiteral("metersPerUnit"),
                              std::isfinite(*metres) ? QJsonValue(*metres) : QJsonValue(QJsonValue::Null));
            text = compactJson(object);
        } else {
            text = errorObjectJson(QStringLiteral("CRS lookup returned no result"));
        }
    } catch (const std::exception& error) {
        text = errorObjectJson(QString::fromUtf8(error.what()));
    } catch (...) {
        text = errorObjectJson(QStringLiteral("CRS lookup failed"));
    }
    return handOutText(text, buffer, capacity);
}

bool VantrelViewer_SetCoordinateSystemPreset(void* handle, const wchar_t* preset)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer)
        return false;
    try {
        const auto system = coordinateSystemFromPreset(hostText(preset));
        if (!system)
            return false;
        viewer->setCoordinateSystem(system);
        viewer->refreshLayers();
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_SetLayerCoordinateSystemPreset(void* handle, int layerIndex, const wchar_t* preset)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer)
        return false;
    try {
        Vantrel::Core::Layers::GisLayer* layer = viewer->mapLayerAt(layerIndex);
        const auto system = coordinateSystemFromPreset(hostText(preset));
        if (!layer || !system)
            return false;
        layer->setCoordinateSystem(system);
        viewer->refreshLayers();
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_TransformPoint(int sourceEpsg, int targetEpsg, double x, double y, double* outX, double* outY)
{
    if (!outX || !outY)
        return false;
    try {
        const auto source = CoordinateSystemFactory::fromEpsg(sourceEpsg);
        const auto target = CoordinateSystemFactory::fromEpsg(targetEpsg);
        if (!source || !target)
            return false;
        const GisShapePoint point = CoordinateTransformer(*source, *target).transform(GisShapePoint(x, y));
        *outX = point.x();
        *outY = point.y();
        return std::isfinite(point.x()) && std::isfinite(point.y());
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_ScreenToWorld(void* handle, double screenX, double screenY, double* worldX, double* worldY)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !worldX || !worldY)
        return false;
    try {
        const GisShapePoint point = viewer->screenToWorld(QPointF(screenX, screenY));
        *worldX = point.x();
        *worldY = point.y();
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_WorldToScreen(void* handle, double worldX, double worldY, double* screenX, double* screenY)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !screenX || !screenY)
        return false;
    try {
        const QPointF point = viewer->worldToScreen(GisShapePoint(worldX, worldY));
        *screenX = point.x();
        *screenY = point.y();
        return true;
    } catch (...) {
        return false;
    }
}

} // extern "C"
