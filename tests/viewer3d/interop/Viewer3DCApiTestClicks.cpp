#include "Viewer3DCApiTestClicks.h"

#include "viewer3d/viewport/VulkanViewport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace {

Vantrel3D::VulkanViewport* embeddedViewer()
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->parent() && window->parent()->type() == Qt::ForeignWindow)
            return dynamic_cast<Vantrel3D::VulkanViewport*>(window);
    }
    return nullptr;
}

} // namespace

extern "C" {

int viewer3dTestClickViewer(double fx, double fy)
{
    Vantrel3D::VulkanViewport* viewer = embeddedViewer();
    if (!viewer)
        return 0;
    const QPointF at(fx * viewer->width(), fy * viewer->height());
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer, &press);
    QCoreApplication::sendEvent(viewer, &release);
    return 1;
}

int viewer3dTestTerrainQueryEnabled(void)
{
    const Vantrel3D::VulkanViewport* viewer = embeddedViewer();
    return viewer ? int(viewer->selection.terrainQuery) : -1;
}

} // extern "C"
