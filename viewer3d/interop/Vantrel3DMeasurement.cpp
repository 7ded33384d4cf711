// Measurement and terrain profile functions of the C interface. The click
// tools of a handle exclude each other: switching one on switches the others
// off.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/geometry/TerrainProfile.h"
#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"

#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <stdexcept>

using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;

namespace {

// The viewshed's pick disarms, its calculation stops where it is and its
// overlay goes; a handle without a viewshed has nothing to stop.
void yieldViewshed(Host& host)
{
    if (host.viewshed)
        host.viewshed->yieldToOtherTool();
}

void setMeasurementMode(Host& host, bool areaMode, bool capture)
{
    host.stopProfileCapture();
    yieldViewshed(host);
    host.syncMeasurement();
    if (areaMode != host.areaMode)
        host.measurementPoints.clear();
    host.areaMode = areaMode;
    host.measurementCapture = capture;
    host.measurementMessage.clear();
    host.measurementDirty = true;
    host.controller->setTerrainQueryEnabled(host.measurementCapture && host.measurementScene);
    host.refreshMeasurement();
}

void setProfileMode(Host& host, bool capture, double spacing)
{
    host.syncProfile();
    yieldViewshed(host);
    host.stopMeasurementCapture();
    host.profileCapture = capture;
    const bool spacingChanged = spacing != host.profileSpacing;
    host.profileSpacing = spacing;
    host.controller->setTerrainQueryEnabled(host.profileCapture && host.profileScene);
    if (spacingChanged)
        host.rebuildProfile();
}

QByteArray profileJson(const Host& host)
{
    const Vantrel3D::TerrainProfile& profile = host.profile;
    QJsonArray samples;
    for (const Vantrel3D::TerrainProfileSample& sample : profile.samples) {
        samples.append(QJsonObject{{QStringLiteral("distance"), sample.distance},
                                   {QStringLiteral("height"),
                                    sample.height ? QJsonValue(*sample.height) : QJsonValue(QJsonValue::Null)}});
    }
    const QJsonObject json{{QStringLiteral("samples"), samples},
                           {QStringLiteral("pointCount"), qint64(host.profilePoints.size())},
                           {QStringLiteral("processed"), qint64(profile.nextSample)},
                           {QStringLiteral("missing"), qint64(profile.missingSamples)},
                           {QStringLiteral("horizontal"), profile.horizontalLength},
                           {QStringLiteral("ascent"), profile.ascent},
                           {QStringLiteral("descent"), profile.descent},
                           {QStringLiteral("maxInterval"), profile.maxSpacing},
                           {QStringLiteral("capture"), host.profileCapture},
                           {QStringLiteral("message"), host.profileMessage}};
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(json), QJsonDocument::Compact);
}

} // namespace

extern "C" {

int Vantrel3D_SetMeasurementMode(void* viewer, int areaMode, int capture)
{
    return guarded([&] {
        setMeasurementMode(requireHost(viewer), areaMode != 0, capture != 0);
        return 1;
    });
}

int Vantrel3D_EditMeasurement(void* viewer, int edit)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        host.syncMeasurement();
        if (edit == 0)
            host.measurementPoints.clear();
        else if (!host.measurementPoints.empty())
            host.measurementPoints.pop_back();
        host.measurementMessage.clear();
        host.measurementDirty = true;
        host.refreshMeasurement();
        return 1;
    });
}

int Vantrel3D_GetMeasurement(void* viewer, const char** json)
{
    if (json)
        *json = nullptr;
    return guarded([&] {
        if (!json)
            throw std::invalid_argument("Measurement output is required.");
        Host& host = requireHost(viewer);
        host.refreshMeasurement();
        *json = host.measurementJson.constData();
        return 1;
    });
}

int Vantrel3D_SetProfileMode(void* viewer, int capture, double spacingMetres)
{
    return guarded([&] {
        if (!std::isfinite(spacingMetres) || spacingMetres < 1.0 || spacingMetres > 100.0)
            throw std::invalid_argument("Profile spacing must be 1..100 metres.");
        setProfileMode(requireHost(viewer), capture != 0, spacingMetres);
        return 1;
    });
}

int Vantrel3D_EditProfile(void* viewer, int edit)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        host.syncProfile();
        if (edit == 0)
            host.profilePoints.clear();
        else if (!host.profilePoints.empty())
            host.profilePoints.pop_back();
        host.rebuildProfile();
        return 1;
    });
}

int Vantrel3D_GetProfile(void* viewer, const char** json)
{
    return guarded([&] {
        if (!json)
            throw std::invalid_argument("Profile output is required.");
        Host& host = requireHost(viewer);
        host.syncProfile();
        host.profileJson = profileJson(host);
        *json = host.profileJson.constData();
        return 1;
    });
}

} // extern "C"
