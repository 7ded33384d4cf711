// State, basemaps, attribution, picks, elevation samples and interaction
// modes of the globe C functions.

#include "globe/interop/VantrelGlobe.h"

#include "globe/interop/AnalysisInput.h"
#include "globe/interop/GlobeHost.h"
#include "globe/interop/GlobeInteraction.h"
#include "globe/interop/GlobeInteropBoundary.h"
#include "globe/interop/GlobeInteropText.h"
#include "globe/interop/GlobeRecords.h"
#include "globe/interop/InteropAnalysis.h"
#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/renderer/RuntimeWindow.h"

#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <stdexcept>

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Interop;

namespace {

std::int32_t writeJson(const QJsonDocument& document, char* buffer, uint32_t capacity, uint32_t* required)
{
    return writeText(Vantrel::Core::Serialization::JsonText::write(document, QJsonDocument::Compact), buffer, capacity,
                     required);
}

// The window point in logical pixels, origin top left; -1 outside.
QPointF screenPoint(const RuntimeWindow& window, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0 || y < 0.0 || x >= window.width() || y >= window.height())
        throw std::invalid_argument("Screen point outside logical window bounds.");
    return {x, y};
}

} // namespace

extern "C" {

VantrelGlobeStatus VantrelGlobe_GetState(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        RuntimeWindow& window = *host.window;
        const QJsonObject state{
            {QStringLiteral("schemaVersion"), 1},
            {QStringLiteral("camera"), cameraJson(window.camera())},
            {QStringLiteral("options"), optionsJson(currentOptions(host))},
            {QStringLiteral("terrainUrl"), window.terrainUrl()},
            {QStringLiteral("interactionMode"), host.interactionMode},
            {QStringLiteral("frameCount"), QString::number(window.frameCount())},
            {QStringLiteral("renderValid"), window.isValid() && !window.surfaceLost()},
            {QStringLiteral("sceneVerticesDrawn"), static_cast<double>(window.sceneVerticesDrawn())},
            {QStringLiteral("vectorVerticesDrawn"), static_cast<double>(window.vectorVerticesDrawn())},
            {QStringLiteral("sceneUploadPending"), window.sceneUploadPending()},
            {QStringLiteral("visible"), window.isVisible()},
            {QStringLiteral("width"), window.width()},
            {QStringLiteral("height"), window.height()},
            {QStringLiteral("devicePixelRatio"), window.devicePixelRatio()},
            {QStringLiteral("errors"),
             QJsonObject{{QStringLiteral("scene"), window.sceneError()},
                         {QStringLiteral("basemap"), window.tileSourceError()},
                         {QStringLiteral("terrain"), window.elevationError()},
                         {QStringLiteral("frame"), window.frameError()}}},
        };
        return writeJson(QJsonDocument(state), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_GetBasemaps(char* buffer, uint32_t capacity, uint32_t* required)
{
    // No handle and no application: the table is constant.
    return globeBoundary([&] {
        QJsonArray basemaps;
        int id = 0;
        for (const RuntimeBasemap& row : runtimeBasemaps) {
            basemaps.append(QJsonObject{{QStringLiteral("id"), id++},
                                        {QStringLiteral("name"), QString::fromUtf8(row.name)},
                                        {QStringLiteral("attribution"), QString::fromUtf8(row.attribution)}});
        }
        return writeJson(QJsonDocument(basemaps), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_GetAttribution(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return globeBoundary([&] {
        const GlobeHost& host = hostFor(handle);
        const RuntimeWindow& window = *host.window;
        const int basemap = window.tileSource();
        QString text;
        // Offline the globe asks no web basemap or terrain server for a tile:
        // only sources in use are named.
        if (host.networkEnabled && basemap >= 0 && basemap < int(runtimeBasemaps.size()))
            text = QString::fromUtf8(runtimeBasemaps[std::size_t(basemap)].attribution);
        if (host.networkEnabled && window.terrainEnabled()) {
            if (!text.isEmpty())
                text += QStringLiteral(" | ");
            text += QStringLiteral("Terrain: source contributors");
        }
        return writeText(text.toUtf8(), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_GroundAt(uint64_t handle, double x, double y, char* buffer, uint32_t capacity,
                                         uint32_t* required)
{
    return globeBoundary([&] {
        const RuntimeWindow& window = *hostFor(handle).window;
        const QPointF point = screenPoint(window, x, y);
        return writeJson(QJsonDocument(groundPickJson(window, window.groundAt(point))), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_IdentifyAt(uint64_t handle, double x, double y, char* buffer, uint32_t capacity,
                                           uint32_t* required)
{
    return globeBoundary([&] {
        const RuntimeWindow& window = *hostFor(handle).window;
        const QPointF point = screenPoint(window, x, y);
        return writeJson(QJsonDocument(pickJson(window.identifyAt(point))), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_SampleElevation(uint64_t handle, double longitude, double latitude, char* buffer,
                                                uint32_t capacity, uint32_t* required)
{
    return globeBoundary([&] {
        const RuntimeWindow& window = *hostFor(handle).window;
        if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::abs(longitude) > 180.0
            || std::abs(latitude) > 85.0)
            throw std::invalid_argument("Invalid geographic coordinate.");
        double height = 0.0;
        const bool available = window.terrainEnabled()
            && window.elevationAt(directionOfGeodetic({longitude, latitude, 0.0}), height) && std::isfinite(height);
        const QJsonObject sample{
            {QStringLiteral("longitude"), longitude},
            {QStringLiteral("latitude"), latitude},
            {QStringLiteral("available"), available},
            {QStringLiteral("heightMetres"), available ? QJsonValue(height) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("heightDatum"), QStringLiteral("unverified")},
            {QStringLiteral("usesDisplayExaggeration"), false},
            {QStringLiteral("terrainRevision"), QString::number(window.elevationRevision())},
        };
        return writeJson(QJsonDocument(sample), buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_SetInteractionMode(uint64_t handle, int32_t mode)
{
    return globeBoundary([&] {
        applyInteractionMode(hostFor(handle), mode);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_ClearInteraction(uint64_t handle)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        applyInteractionMode(host, 0);
        host.analysis->clearMeasurement();
        host.analysis->clear();
        host.pushEvent(QStringLiteral("selectionFinished"), QJsonObject());
        return 0;
    });
}

} // extern "C"
