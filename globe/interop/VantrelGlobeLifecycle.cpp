// Life cycle of the globe C functions: application, handles, the window.

#include "globe/interop/VantrelGlobe.h"

#include "globe/interop/GlobeHost.h"
#include "globe/interop/GlobeInteraction.h"
#include "globe/interop/GlobeInteropBoundary.h"
#include "globe/interop/GlobeInteropText.h"
#include "globe/interop/GlobeRecords.h"
#include "globe/interop/GlobeSizeRule.h"
#include "globe/interop/InteropAnalysis.h"
#include "globe/interop/InteropLayers.h"
#include "globe/renderer/RuntimeWindow.h"
#include "viewer3d/interop/ForeignWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QVersionNumber>
#include <QVulkanInstance>
#include <QWindow>

#include <mutex>

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Interop;

namespace {

// The public world-elevation image service every new globe starts with.
constexpr const char* kDefaultTerrainService
    = "https://elevation3d.arcgis.com/arcgis/rest/services/WorldElevation3D/Terrain3D/ImageServer";

bool pumping = false;

// Shared by every globe and never destroyed; a failed creation is retried
// by the next Create.
QVulkanInstance& vulkanInstance()
{
    static std::once_flag once;
    static QVulkanInstance* instance = nullptr;
    std::call_once(once, [] { instance = new QVulkanInstance; });
    if (!instance->isValid()) {
        instance->setApiVersion(QVersionNumber(1, 1, 0));
        if (!instance->create())
            throw GlobeInteropFailure(-6, "Vulkan initialization failed.");
    }
    return *instance;
}

// A window of this process with that id, else null.
QWindow* ownWindow(std::uint64_t id)
{
    for (QWindow* candidate : QGuiApplication::allWindows()) {
        if (candidate->handle() && static_cast<std::uint64_t>(candidate->winId()) == id)
            return candidate;
    }
    return nullptr;
}

std::int32_t create(std::uint64_t parentWindow, const VantrelGlobeOptions* options,
                    const VantrelGlobeCamera* camera, std::uint64_t* handle)
{
    if (!handle)
        throw GlobeInteropFailure(-1, "Missing handle output.");
    VantrelGlobeOptions values = defaultOptions();
    if (options) {
        validateOptions(options);
        values = *options;
    }
    SurfaceCamera initialCamera;
    initialCamera.target = Vec3{1.0, 0.0, 0.0};
    initialCamera.distance = 2.5;
    if (camera)
        initialCamera = toSurfaceCamera(camera);
    ensureApplication();
    if (parentWindow != 0 && !foreignEmbeddingSupported())
        throw GlobeInteropFailure(-5, "Foreign embedding requires Windows or X11/xcb.");

    auto host = std::make_unique<GlobeHost>();
    host->vulkanInstance = &vulkanInstance();
    host->networkEnabled = values.networkEnabled == 1;
    QWindow* parent = nullptr;
    if (parentWindow != 0) {
        parent = ownWindow(parentWindow);
        if (!parent) {
            host->parentWrapper.reset(Vantrel3D::Interop::wrapForeignWindow(static_cast<WId>(parentWindow)));
            if (!host->parentWrapper)
                throw GlobeInteropFailure(-6, "Cannot wrap parent window.");
            parent = host->parentWrapper.get();
        }
    }

    RuntimeOptions runtime;
    runtime.networkEnabled = host->networkEnabled;
    runtime.basemap = values.basemap;
    runtime.terrainEnabled = values.terrainEnabled == 1;
    runtime.atmosphereEnabled = values.atmosphereEnabled == 1;
    runtime.sunlightEnabled = values.sunlightEnabled == 1;
    runtime.spaceBackgroundEnabled = values.spaceBackgroundEnabled == 1;
    runtime.terrainUrl = QString::fromLatin1(kDefaultTerrainService);
    runtime.terrainLerc = values.terrainLerc == 1;
    runtime.terrainMaxZoom = values.terrainMaxZoom;
    runtime.terrainExaggeration = static_cast<float>(values.terrainExaggeration);
    runtime.initialCamera = initialCamera;

    host->window = std::make_unique<RuntimeWindow>(runtime);
    RuntimeWindow& window = *host->window;
    window.setVulkanInstance(host->vulkanInstance);
    if (parent)
        window.setParent(parent);
    window.resize(640, 480);
    window.setTitle(QStringLiteral("Vantrel Globe"));
    window.installEventFilter(host.get());
    GlobeHost* sink = host.get();
    const GlobeEventSink push = [sink](const QString& type, const QJsonObject& data) { sink->pushEvent(type, data); };
    host->layers = std::make_unique<InteropLayers>(window, push);
    host->analysis = std::make_unique<InteropAnalysis>(window, push);
    installInteractionCallbacks(*host);

    host->lastCameraJson = cameraJson(initialCamera);
    host->lastOptionsJson = reportedOptionsJson(*host);
    *handle = registerHost(std::move(host));
    return 0;
}

std::int32_t processEvents()
{
    ensureApplication();
    if (pumping)
        throw GlobeInteropFailure(-6, "Recursive Globe event pumping is unsupported.");
    pumping = true;
    struct Reset {
        ~Reset() { pumping = false; }
    } reset;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    syncAllHosts();
    return 0;
}

} // namespace

extern "C" {

int32_t VantrelGlobe_GetApiVersion(void) { return 1; }

VantrelGlobeStatus VantrelGlobe_Initialize(void)
{
    return globeBoundary([] {
        ensureApplication();
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_Create(uint64_t parentWindow, const VantrelGlobeOptions* options,
                                       const VantrelGlobeCamera* camera, uint64_t* handle)
{
    if (handle)
        *handle = 0;
    return globeBoundary([&] { return create(parentWindow, options, camera, handle); });
}

VantrelGlobeStatus VantrelGlobe_Destroy(uint64_t handle)
{
    return globeBoundary([&] {
        hostFor(handle);
        destroyHost(handle);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_ProcessEvents(void) { return globeBoundary(processEvents); }

VantrelGlobeStatus VantrelGlobe_Resize(uint64_t handle, int32_t width, int32_t height)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        if (width < 1 || width > 32768 || height < 1 || height > 32768)
            throw GlobeInteropFailure(-1, "Invalid logical window size.");
        host.window->resize(globeSizeRule(*host.window, width, height));
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_SetVisible(uint64_t handle, int32_t visible)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        host.window->setVisible(booleanInput(visible));
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetNativeHandle(uint64_t handle, uint64_t* nativeWindow)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        if (!nativeWindow)
            throw GlobeInteropFailure(-1, "Missing native handle output.");
        *nativeWindow = static_cast<uint64_t>(host.window->winId());
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetCapabilities(uint64_t* capabilities)
{
    return globeBoundary([&] {
        requireGuiThread();
        if (!capabilities)
            throw GlobeInteropFailure(-1, "Missing capability output.");
        *capabilities = foreignEmbeddingSupported() ? 0x3FFFu : 0x3FEFu;
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetLastError(char* buffer, uint32_t capacity, uint32_t* required)
{
    // A refusal here keeps the error the caller is asking for.
    if (outputBufferRefusal(buffer, capacity, required))
        return -1;
    return writeText(globeLastError(), buffer, capacity, required);
}

} // extern "C"
