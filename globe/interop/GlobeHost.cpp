#include "globe/interop/GlobeHost.h"

#include "globe/interop/GlobeErrorText.h"
#include "globe/interop/GlobeInteropFailure.h"
#include "globe/interop/GlobeRecords.h"
#include "globe/interop/InteropAnalysis.h"
#include "globe/interop/InteropLayers.h"
#include "globe/renderer/RuntimeWindow.h"
#include "globe/tiles/LocalTileSource.h"

#include "viewer/interop/VantrelViewer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <limits>
#include <map>

namespace Vantrel3D::GlobeRuntime::Interop {

namespace {

// Ordered so that pumping services globes in creation order. Never
// destroyed: globes the host leaves alive stay alive to the end, as tearing
// their windows down after main returns would run Qt code after Qt is gone.
std::map<std::uint64_t, std::unique_ptr<GlobeHost>>& hostTable()
{
    static auto* table = new std::map<std::uint64_t, std::unique_ptr<GlobeHost>>;
    return *table;
}

std::uint64_t handleCounter = 0;

} // namespace

GlobeHost::GlobeHost() = default;

GlobeHost::~GlobeHost()
{
    // The analyses and layer jobs use the window, which goes after them.
    analysis.reset();
    layers.reset();
    if (window) {
        // Nothing may push into a host that is going away.
        window->removeEventFilter(this);
        window->onCloseRequested = nullptr;
        window->onGroundPicked = nullptr;
        window->onGroundPickCancelled = nullptr;
        window->onIdentified = nullptr;
        window.reset();
    }
    LocalTileSource::waitForStoppedWorkers();
    parentWrapper.reset();
}

bool GlobeHost::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::Close)
        return false;
    event->ignore();
    pushEvent(QStringLiteral("closeRequested"), QJsonObject());
    return true;
}

void requireGuiThread()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !qobject_cast<QGuiApplication*>(application))
        throw GlobeInteropFailure(-6, "Initialize Globe on the GUI thread first.");
    if (application->thread() != QThread::currentThread())
        throw GlobeInteropFailure(-3, "Globe requires the creating GUI thread.");
}

GlobeHost& hostFor(std::uint64_t handle)
{
    requireGuiThread();
    auto& table = hostTable();
    const auto found = table.find(handle);
    if (found == table.end())
        throw GlobeInteropFailure(-2, "Invalid or destroyed Globe handle.");
    return *found->second;
}

void ensureApplication()
{
    if (!QCoreApplication::instance())
        VantrelViewer_ProcessEvents();
    requireGuiThread();
}

bool foreignEmbeddingSupported()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("windows") || platform == QLatin1String("xcb");
}

std::uint64_t registerHost(std::unique_ptr<GlobeHost> host)
{
    if (handleCounter == std::numeric_limits<std::uint64_t>::max())
        throw GlobeInteropFailure(-6, "Globe handle space exhausted.");
    const std::uint64_t handle = ++handleCounter;
    hostTable().emplace(handle, std::move(host));
    return handle;
}

void destroyHost(std::uint64_t handle)
{
    auto& table = hostTable();
    const auto found = table.find(handle);
    if (found == table.end())
        throw GlobeInteropFailure(-2, "Invalid or destroyed Globe handle.");
    std::unique_ptr<GlobeHost> host = std::move(found->second);
    table.erase(found);
    host.reset();
}

void syncAllHosts()
{
    // A sync step may not add or remove hosts, but walk by key all the same.
    auto& table = hostTable();
    for (auto it = table.begin(); it != table.end(); ++it)
        syncHost(*it->second);
}

VantrelGlobeOptions currentOptions(const GlobeHost& host)
{
    const RuntimeWindow& window = *host.window;
    VantrelGlobeOptions options = defaultOptions();
    options.networkEnabled = host.networkEnabled ? 1 : 0;
    options.basemap = window.tileSource();
    options.terrainEnabled = window.terrainEnabled() ? 1 : 0;
    options.atmosphereEnabled = window.atmosphereEnabled() ? 1 : 0;
    options.sunlightEnabled = window.sunlightEnabled() ? 1 : 0;
    options.spaceBackgroundEnabled = window.spaceBackgroundEnabled() ? 1 : 0;
    options.terrainMaxZoom = window.terrainMaxZoom();
    options.terrainLerc = window.terrainLerc() ? 1 : 0;
    options.terrainExaggeration = static_cast<double>(window.terrainExaggeration());
    return options;
}

QJsonObject reportedOptionsJson(const GlobeHost& host)
{
    QJsonObject options = optionsJson(currentOptions(host));
    options.insert(QStringLiteral("terrainUrl"), host.window->terrainUrl());
    return options;
}

void syncHost(GlobeHost& host)
{
    if (host.layers)
        host.layers->advance();
    if (host.analysis)
        host.analysis->advance();
    RuntimeWindow& window = *host.window;
    const QJsonObject camera = cameraJson(window.camera());
    if (camera != host.lastCameraJson) {
        host.lastCameraJson = camera;
        host.pushEvent(QStringLiteral("cameraChanged"), camera);
    }
    const QJsonObject options = reportedOptionsJson(host);
    if (options != host.lastOptionsJson) {
        host.lastOptionsJson = options;
        host.pushEvent(QStringLiteral("optionsChanged"), options);
    }
    // A failing frame joins the other errors, so that a globe that stops
    // drawing says why.
    const QString errors = window.sceneError() + QLatin1Char('\n') + window.tileSourceError() + QLatin1Char('\n')
        + window.elevationError() + QLatin1Char('\n') + window.frameError();
    if (const auto message = changedErrorMessage(host.lastErrorText, errors))
        host.pushEvent(QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), *message}});
    if (!host.renderReady && window.isValid() && window.frameCount() > 0) {
        host.renderReady = true;
        host.pushEvent(QStringLiteral("renderReady"), QJsonObject());
    }
}

} // namespace Vantrel3D::GlobeRuntime::Interop
