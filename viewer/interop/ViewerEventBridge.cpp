#include "viewer/interop/ViewerEventBridge.h"

#include "viewer/interop/ViewerInteropSupport.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/widget/GisViewer.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace Vantrel::Viewer::Interop {

using Core::Layers::GisLayer;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;

namespace {

int layerIndexOf(const GisViewer* viewer, const GisLayer* layer)
{
    if (!viewer || !layer)
        return -1;
    for (int i = 0; i < viewer->layerCount(); ++i) {
        if (viewer->mapLayerAt(i) == layer)
            return i;
    }
    return -1;
}

QRect onePixelAt(const QPointF& screenPoint)
{
    return QRect(roundedPixel(screenPoint.x()), roundedPixel(screenPoint.y()), 1, 1);
}

GisExtent pointBox(double x, double y)
{
    return GisExtent(x, y, x, y);
}

// Erases the entry only when it still is the one of this registration.
void forgetDestroyedViewer(const void* viewer, quint64 registration)
{
    ViewerEventConnections& registry = viewerEventConnections();
    QMutexLocker lock(&registry.mutex);
    const auto it = registry.byViewer.find(viewer);
    if (it != registry.byViewer.end() && it->registration == registration)
        registry.byViewer.erase(it);
}

} // namespace

ViewerEventConnections& viewerEventConnections()
{
    static ViewerEventConnections registry;
    return registry;
}

void clearViewerEventConnections(const void* viewer)
{
    ViewerEventConnections& registry = viewerEventConnections();
    QMutexLocker lock(&registry.mutex);
    const auto it = registry.byViewer.find(viewer);
    if (it == registry.byViewer.end())
        return;
    for (const QMetaObject::Connection& connection : it->connections)
        QObject::disconnect(connection);
    registry.byViewer.erase(it);
}

int roundedPixel(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

void sendViewerEvent(VantrelViewerEventCallback callback, void* userData, int eventType, int intValue,
                     int intValue2, double doubleValue, const GisExtent& extent, const QRect& screenRect,
                     const QString& text)
{
    if (!callback)
        return;
    VantrelViewerEvent event{};
    event.eventType = eventType;
    event.intValue = intValue;
    event.intValue2 = intValue2;
    event.reserved = 0;
    event.doubleValue = doubleValue;
    event.xMin = extent.xMin();
    event.yMin = extent.yMin();
    event.xMax = extent.xMax();
    event.yMax = extent.yMax();
    // Swap reversed edges: QRect::normalized() would shrink a rectangle dragged
    // right to left by one pixel at each side. "No rectangle" stays 0, -1.
    const bool none = screenRect.isNull();
    event.left = none ? screenRect.left() : std::min(screenRect.left(), screenRect.right());
    event.right = none ? screenRect.right() : std::max(screenRect.left(), screenRect.right());
    event.top = none ? screenRect.top() : std::min(screenRect.top(), screenRect.bottom());
    event.bottom = none ? screenRect.bottom() : std::max(screenRect.top(), screenRect.bottom());
    const std::wstring wide = text.toStdWString();
    const HostCallScope inHost;
    callback(&event, wide.empty() ? nullptr : wide.c_str(), userData);
}

void sendViewerMouseEvent(VantrelViewerEventCallback callback, void* userData, int eventType, int tool,
                          const QPointF& screenPoint, const GisShapePoint& worldPoint, int buttons, int modifiers)
{
    sendViewerEvent(callback, userData, eventType, tool, buttons, static_cast<double>(modifiers),
                    pointBox(worldPoint.x(), worldPoint.y()), onePixelAt(screenPoint), QString());
}

void registerViewerEventCallback(GisViewer* viewer, VantrelViewerEventCallback callback, void* userData)
{
    if (!viewer)
        return;
    clearViewerEventConnections(viewer);
    if (!callback)
        return;

    const auto cb = callback;
    void* const ud = userData;
    const GisViewer* const self = viewer;
    QList<QMetaObject::Connection> list;
    auto add = [&](auto signal, auto slot) { list.append(QObject::connect(viewer, signal, viewer, slot)); };
    auto send = [cb, ud](int code, int intValue = 0, int intValue2 = 0, double doubleValue = 0.0,
                         const GisExtent& extent = GisExtent(), const QRect& rect = QRect(),
                         const QString& text = QString()) {
        sendViewerEvent(cb, ud, code, intValue, intValue2, doubleValue, extent, rect, text);
    };
    auto layerText = [](GisLayer* layer) { return layer ? layer->name() : QString(); };

    add(&GisViewer::activeToolChanged, [send](GisViewerTool tool) { send(1, static_cast<int>(tool)); });
    add(&GisViewer::mapMouseDown, [cb, ud](GisViewerTool tool, QPointF screen, GisShapePoint world,
                                           Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        sendViewerMouseEvent(cb, ud, 20, static_cast<int>(tool), screen, world, static_cast<int>(button),
                             static_cast<int>(modifiers.toInt()));
    });
    add(&GisViewer::mapMouseMove, [cb, ud](GisViewerTool tool, QPointF screen, GisShapePoint world,
                                           Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        sendViewerMouseEvent(cb, ud, 21, static_cast<int>(tool), screen, world, static_cast<int>(buttons.toInt()),
                             static_cast<int>(modifiers.toInt()));
    });
    add(&GisViewer::mapMouseUp, [cb, ud](GisViewerTool tool, QPointF screen, GisShapePoint world,
                                         Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        sendViewerMouseEvent(cb, ud, 22, static_cast<int>(tool), screen, world, static_cast<int>(button),
                             static_cast<int>(modifiers.toInt()));
    });
    add(&GisViewer::layersChanged, [send] { send(2); });
    add(&GisViewer::layerAdding, [send](QString name) { send(23, -1, 0, 0.0, GisExtent(), QRect(), name); });
    // The name is read only while the layer is still listed: an address the
    // list no longer holds may belong to a layer that is already gone.
    add(&GisViewer::layerAdded, [send, self, layerText](GisLayer* layer) {
        const int index = layerIndexOf(self, layer);
        send(3, index, 0, 0.0, GisExtent(), QRect(), index >= 0 ? layerText(layer) : QString());
    });
    add(&GisViewer::layerRemoving, [send, self, layerText](GisLayer* layer) {
        const int index = layerIndexOf(self, layer);
        send(24, index, 0, 0.0, GisExtent(), QRect(), index >= 0 ? layerText(layer) : QString());
    });
    add(&GisViewer::layerRemoved, [send](QString name) { send(4, -1, 0, 0.0, GisExtent(), QRect(), name); });
    add(&GisViewer::layerVisibilityChanged, [send, self](GisLayer* layer, bool visible) {
        send(5, layerIndexOf(self, layer), visible ? 1 : 0);
    });
    add(&GisViewer::layerEditStateChanged, [send, self](GisLayer* layer) { send(6, layerIndexOf(self, layer)); });
    add(&GisViewer::layerEditSessionStarted, [send, self](GisLayer* layer) { send(7, layerIndexOf(self, layer)); });
    add(&GisViewer::layerEditSessionCommitted,
        [send, self](GisLayer* layer) { send(8, layerIndexOf(self, layer)); });
    add(&GisViewer::layerEditSessionRolledBack,
        [send, self](GisLayer* layer) { send(9, layerIndexOf(self, layer)); });
    add(&GisViewer::layerOrderChanged, [send] { send(10); });
    add(&GisViewer::indexCreating, [send](QString name) { send(25, 0, 0, 0.0, GisExtent(), QRect(), name); });
    add(&GisViewer::indexCreated, [send](QString name) { send(26, 0, 0, 0.0, GisExtent(), QRect(), name); });
    add(&GisViewer::indexLoaded, [send](QString name) { send(27, 0, 0, 0.0, GisExtent(), QRect(), name); });
    add(&GisViewer::renderBackendChanged, [send](QString name, bool hardware, bool fallback) {
        send(28, hardware ? 1 : 0, fallback ? 1 : 0, 0.0, GisExtent(), QRect(), name);
    });
    add(&GisViewer::selectionChanged, [send](int count) { send(11, count); });
    add(&GisViewer::visibleExtentChanged, [send](GisExtent extent) { send(12, 0, 0, 0.0, extent); });
    add(&GisViewer::zoomChanged, [send](double scale) { send(13, 0, 0, scale); });
    add(&GisViewer::viewChanged, [send] { send(14); });
    add(&GisViewer::busyChanged, [send](bool busy) { send(15, busy ? 1 : 0); });
    add(&GisViewer::drawingProgressChanged,
        [send](int value, QString text) { send(29, value, 0, 0.0, GisExtent(), QRect(), text); });
    add(&GisViewer::projectOpened, [send](QString path) { send(16, 0, 0, 0.0, GisExtent(), QRect(), path); });
    add(&GisViewer::projectClosed, [send] { send(17); });
    add(&GisViewer::mapSelectionBoxFinished,
        [send](QRect rect, GisExtent extent, Qt::KeyboardModifiers modifiers) {
            send(18, static_cast<int>(modifiers.toInt()), 0, 0.0, extent, rect);
        });
    add(&GisViewer::mouseCoordinatesChanged, [send](QPointF screen, QPointF world) {
        send(19, 0, 0, 0.0, pointBox(world.x(), world.y()), onePixelAt(screen));
    });

    // A viewer deleted without the destroy call must not leave an entry that a
    // new viewer at the same address would inherit.
    ViewerEventConnections& registry = viewerEventConnections();
    quint64 registration = 0;
    {
        QMutexLocker lock(&registry.mutex);
        registration = ++registry.lastRegistration;
    }
    const void* const key = viewer;
    list.append(QObject::connect(viewer, &QObject::destroyed,
                                 [key, registration] { forgetDestroyedViewer(key, registration); }));

    QMutexLocker lock(&registry.mutex);
    if (!registry.byViewer.contains(key))
        registry.byViewer.insert(key, ViewerEventConnections::Entry{registration, list});
}

} // namespace Vantrel::Viewer::Interop

extern "C" void VantrelViewer_SetEventCallback(void* viewer, VantrelViewerEventCallback callback, void* userData)
{
    try {
        // Looked up like every handle: a dead or foreign one gets no callback.
        if (Vantrel::Viewer::GisViewer* target = Vantrel::Viewer::Interop::viewerFromHandle(viewer))
            Vantrel::Viewer::Interop::registerViewerEventCallback(target, callback, userData);
    } catch (...) {
        // Nothing may cross the C boundary; the viewer is then left without a callback.
    }
}
