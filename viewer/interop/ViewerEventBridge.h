#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "viewer/interop/VantrelViewerEvents.h"
#include "vantrel.viewer_export.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPointF>
#include <QRect>
#include <QString>

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// Turns a viewer's signals into calls of the host's C callback.
namespace Vantrel::Viewer::Interop {

// The process-wide registry of the connections made per viewer. The mutex
// guards the map only; it is never held while a callback runs.
struct ViewerEventConnections {
    struct Entry {
        quint64 registration = 0; // tells a later registration's entry from this one
        QList<QMetaObject::Connection> connections;
    };
    QMutex mutex;
    QHash<const void*, Entry> byViewer;
    quint64 lastRegistration = 0;
};
VANTREL_VIEWER_EXPORT ViewerEventConnections& viewerEventConnections();

// Disconnects and forgets the viewer's connections; a viewer without any is a no-op.
VANTREL_VIEWER_EXPORT void clearViewerEventConnections(const void* viewer);

// Replaces the viewer's connections with the 29 that call the callback; a null
// callback only removes them.
VANTREL_VIEWER_EXPORT void registerViewerEventCallback(GisViewer* viewer, VantrelViewerEventCallback callback,
                                                       void* userData);

VANTREL_VIEWER_EXPORT void sendViewerEvent(VantrelViewerEventCallback callback, void* userData, int eventType,
                                           int intValue = 0, int intValue2 = 0, double doubleValue = 0.0,
                                           const Core::Shapes::GisExtent& extent = Core::Shapes::GisExtent(),
                                           const QRect& screenRect = QRect(), const QString& text = QString());

VANTREL_VIEWER_EXPORT void sendViewerMouseEvent(VantrelViewerEventCallback callback, void* userData, int eventType,
                                                int tool, const QPointF& screenPoint,
                                                const Core::Shapes::GisShapePoint& worldPoint, int buttons,
                                                int modifiers);

// round half away from zero; out-of-range and non-finite values are clamped
// (NaN reads 0) so that the conversion is always defined.
VANTREL_VIEWER_EXPORT int roundedPixel(double value);

} // namespace Vantrel::Viewer::Interop
