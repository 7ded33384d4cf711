#pragma once

#include "vantrel.viewer_export.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QWidget>

// The process-wide registries of the viewer's C functions that sit beside the
// event-callback registry (ViewerEventBridge.h). Each has its own mutex, held
// only while its map is read or changed; no function holds two at once.
namespace Vantrel::Viewer::Interop {

// Viewer handle to the main window that holds it (filled by the window shell).
struct ViewerWindowRegistry {
    QMutex mutex;
    QHash<const void*, QPointer<QWidget>> windowByViewer;
};
VANTREL_VIEWER_EXPORT ViewerWindowRegistry& viewerWindowRegistry();
VANTREL_VIEWER_EXPORT void registerViewerWindow(const void* viewer, QWidget* window);
// The registered window while it lives, else null.
VANTREL_VIEWER_EXPORT QWidget* viewerWindow(const void* viewer);
// Removes the entry and answers the window it named (null when gone or none).
VANTREL_VIEWER_EXPORT QWidget* takeViewerWindow(const void* viewer);
// Removes every entry naming this (live) window and answers their viewers.
VANTREL_VIEWER_EXPORT QList<const void*> takeWindowViewers(const QWidget* window);

// Drops what the viewer's C functions keep for a viewer, short of deleting it
// and of its window entry: event connections, map controls and point markers
// (their widgets deleted), and its host load gates (closed).
VANTREL_VIEWER_EXPORT void releaseViewerRecords(void* viewer);

} // namespace Vantrel::Viewer::Interop
