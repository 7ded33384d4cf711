// Measured paths of the globe C functions.

#include "globe/interop/VantrelGlobe.h"

#include "globe/interop/GlobeHost.h"
#include "globe/interop/GlobeInteropBoundary.h"
#include "globe/interop/GlobeInteropText.h"
#include "globe/interop/InteropAnalysis.h"

#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Interop;

extern "C" {

VantrelGlobeStatus VantrelGlobe_SetMeasurementPoints(uint64_t handle, const char* requestJson)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        host.analysis->setMeasurement(jsonObjectInput(requestJson));
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetMeasurement(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return globeBoundary([&] {
        const QJsonObject state = hostFor(handle).analysis->measurementState();
        return writeText(Vantrel::Core::Serialization::JsonText::write(QJsonDocument(state), QJsonDocument::Compact),
                         buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_ClearMeasurement(uint64_t handle)
{
    return globeBoundary([&] {
        hostFor(handle).analysis->clearMeasurement();
        return 0;
    });
}

} // extern "C"
