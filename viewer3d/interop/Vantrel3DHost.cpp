#include "viewer3d/interop/Vantrel3DHost.h"

#include "viewer3d/interop/ForeignWindow.h"
#include "viewer3d/interop/LiveHosts.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/models/LasPointCloud.h"
#include "viewer3d/models/PlacedModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QVersionNumber>

#include <cstdint>
#include <stdexcept>

namespace Vantrel3D::Interop {

namespace {

constexpr int profileTickMs = 15;

} // namespace

Host::Host()
    : creatingThread(QThread::currentThread())
{
    profileTimer.setInterval(profileTickMs);
    LiveHosts::add(this, creatingThread);
}

Host::~Host()
{
    // First, so that no call finds the handle while it is torn down.
    LiveHosts::remove(this);
    cameraAnimation.stop();
    profileTimer.stop();
    cancel.store(true);
    // The job reads `cancel`: it must end before this object does.
    if (pendingLoad.valid())
        pendingLoad.wait();
    viewshed.reset();
    controller.reset();
    viewerWindow.reset();
    // A foreign-window wrapper leaves the host's native window alone.
    hostWindow.reset();
}

bool Host::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        cameraAnimation.stop();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void createHost(void* parentWindow, bool pointCloud, Host*& made)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || application->thread() != QThread::currentThread())
        throw std::logic_error("Initialize Qt on the host GUI thread first.");
    if (!parentWindow)
        throw std::invalid_argument("Parent window is required.");

    made = new Host;
    Host& host = *made;
    host.vulkanInstance.setApiVersion(QVersionNumber(1, 1, 0));
    if (!host.vulkanInstance.create())
        throw std::runtime_error("Vulkan initialization failed.");
    host.hostWindow.reset(wrapForeignWindow(static_cast<WId>(reinterpret_cast<std::uintptr_t>(parentWindow))));
    if (!host.hostWindow)
        throw std::runtime_error("Cannot wrap the host window.");

    host.pointCloudViewer = pointCloud;
    host.viewerWindow.reset(pointCloud ? createModelPreviewWindow(&host.vulkanInstance)
                                       : createViewerWindow(&host.vulkanInstance));
    host.viewerWindow->setParent(host.hostWindow.get());
    host.controller = std::make_unique<ViewerController>(host.viewerWindow.get());
    ViewerController& controller = *host.controller;

    // Clicks are deferred to the event loop, bound to the host: a click
    // posted just before the handle is destroyed is dropped with it.
    Host* self = &host;
    controller.addTerrainQueryClickedHandler([self](QPointF position) {
        ViewshedInteropState* state = self->viewshed.get();
        if (!state)
            return;
        QTimer::singleShot(0, state, [state, position, scene = self->controller->reference()] {
            state->captureObserver(position, scene);
        });
    });
    controller.addSelectionChangedHandler([self] { ++self->selectionRevision; });
    controller.addSceneChangedHandler([self] { ++self->selectionRevision; });
    controller.addTerrainQueryClickedHandler([self](QPointF position) {
        QTimer::singleShot(0, self, [self, position, scene = self->controller->reference()] {
            self->addMeasurementPoint(position, scene);
        });
    });
    QObject::connect(&host.profileTimer, &QTimer::timeout, self, [self] { self->advanceProfile(); });
    controller.addTerrainQueryClickedHandler([self](QPointF position) {
        QTimer::singleShot(0, self, [self, position, scene = self->controller->reference()] {
            self->addProfilePoint(position, scene);
        });
    });

    host.viewerWindow->installEventFilter(self);
    host.viewerWindow->show();
}

} // namespace Vantrel3D::Interop
