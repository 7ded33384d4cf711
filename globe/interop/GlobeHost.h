#pragma once

// The object behind one globe handle, the process-wide handle table and the
// thread rule of the globe C functions. GUI thread only; no locks.

#include "globe/interop/GlobeEventQueue.h"
#include "globe/interop/VantrelGlobe.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QVulkanInstance;
class QWindow;

namespace Vantrel3D::GlobeRuntime {
class InteropAnalysis;
class InteropLayers;
class RuntimeWindow;
}

namespace Vantrel3D::GlobeRuntime::Interop {

struct GlobeHost : QObject {
    GlobeHost();
    ~GlobeHost() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void pushEvent(const QString& type, QJsonObject data) { events.push(type, std::move(data)); }

    QVulkanInstance* vulkanInstance = nullptr;
    std::unique_ptr<QWindow> parentWrapper;
    std::unique_ptr<RuntimeWindow> window;
    std::unique_ptr<InteropLayers> layers;
    std::unique_ptr<InteropAnalysis> analysis;
    bool networkEnabled = true;
    bool renderReady = false;
    std::int32_t interactionMode = 0;
    QJsonObject lastCameraJson;
    QJsonObject lastOptionsJson;
    QString lastErrorText;
    GlobeEventQueue events;
};

// Throw GlobeInteropFailure: -6 without a GUI application, -3 off its thread.
void requireGuiThread();
// requireGuiThread, then the live host of the handle (-2 otherwise).
GlobeHost& hostFor(std::uint64_t handle);
// Makes the application when none exists, then requireGuiThread.
void ensureApplication();
bool foreignEmbeddingSupported();

// Inserts a host under the next handle (-6 when the handle space is used up).
std::uint64_t registerHost(std::unique_ptr<GlobeHost> host);
// Removes the entry first, so the handle is invalid while the host tears down.
void destroyHost(std::uint64_t handle);
// Runs the sync step of every live host, in handle order of the table.
void syncAllHosts();

// The window's current settings as an options record.
VantrelGlobeOptions currentOptions(const GlobeHost& host);
// optionsJson of currentOptions with "terrainUrl", as events report it.
QJsonObject reportedOptionsJson(const GlobeHost& host);
// Turns observed changes of camera, options, errors and the first frame into events.
void syncHost(GlobeHost& host);

} // namespace Vantrel3D::GlobeRuntime::Interop
