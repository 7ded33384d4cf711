// Terrain analyses of the globe C functions.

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

VantrelGlobeStatus VantrelGlobe_StartTerrainAnalysis(uint64_t handle, const char* requestJson, uint64_t* analysisId)
{
    return globeBoundary([&] {
        if (analysisId)
            *analysisId = 0;
        GlobeHost& host = hostFor(handle);
        if (!analysisId)
            throw GlobeInteropFailure(-1, "Missing analysis ID output.");
        const QJsonObject request = jsonObjectInput(requestJson);
        *analysisId = host.analysis->start(request);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_CancelTerrainAnalysis(uint64_t handle)
{
    return globeBoundary([&] {
        hostFor(handle).analysis->cancel();
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_ClearTerrainAnalysis(uint64_t handle)
{
    return globeBoundary([&] {
        hostFor(handle).analysis->clear();
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetTerrainAnalysis(uint64_t handle, char* buffer, uint32_t capacity, uint32_t* required)
{
    return globeBoundary([&] {
        const QJsonObject state = hostFor(handle).analysis->state();
        return writeText(Vantrel::Core::Serialization::JsonText::write(QJsonDocument(state), QJsonDocument::Compact),
                         buffer, capacity, required);
    });
}

VantrelGlobeStatus VantrelGlobe_SetAnalysisOverlayVisible(uint64_t handle, int32_t visible)
{
    return globeBoundary([&] {
        const bool shown = booleanInput(visible);
        hostFor(handle).analysis->setOverlayVisible(shown);
        return 0;
    });
}

} // extern "C"
