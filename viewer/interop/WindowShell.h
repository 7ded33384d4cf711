#pragma once

#include "vantrel.viewer_export.h"

#include <QString>
#include <QMainWindow>
#include <QWidget>

#include <functional>

// Helpers of the window shell's C functions. GUI thread only.
namespace Vantrel::Viewer::Interop {

// Adds a window made by VantrelWindow_Create to the live shell windows; it
// leaves them when destroyed (destroyShellWindow) or deleted.
VANTREL_VIEWER_EXPORT void registerShellWindow(QMainWindow* window);
VANTREL_VIEWER_EXPORT void unregisterShellWindow(const void* window);
// The live shell window behind a handle, or null for any other address
// (a destroyed window included); nothing is read through an unknown handle.
VANTREL_VIEWER_EXPORT QMainWindow* mainWindowFromHandle(void* handle);
// The first descendant of the given class and object name in the live shell
// window behind the handle; null for any other handle.
template <typename T>
T* findShellWidget(void* handle, const QString& name)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    return window ? static_cast<QObject*>(static_cast<QWidget*>(window))->findChild<T*>(name) : nullptr;
}

// Runs a builder on the window behind the handle: false for a handle that is
// no main window, and for a builder that throws (nothing escapes into C).
template <typename Build>
bool buildInWindow(void* handle, Build build)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window)
        return false;
    try {
        return build(window);
    } catch (...) {
        return false;
    }
}

// Makes a shell window (VantrelWindow_Create), lets `fill` give it its
// content and returns what `fill` returns. When that is null or `fill` throws,
// the window is destroyed again: the host got no handle to free it with.
VANTREL_VIEWER_EXPORT void* createFilledWindow(int width, int height, const wchar_t* title,
                                               const std::function<void*(void* window)>& fill);

// Destroys a shell window as VantrelWindow_Destroy does: closed to its host,
// running loads cancelled, the viewer records of all its viewers released,
// then deleted (later, when a host call is on the stack).
VANTREL_VIEWER_EXPORT void destroyShellWindow(QWidget* window);

// Marks the window closed to its host: from then on no command or control
// callback of it runs, even while the window waits for its deletion.
VANTREL_VIEWER_EXPORT void closeWindowCallbacks(QWidget* window);
VANTREL_VIEWER_EXPORT bool windowCallbacksOpen(const QWidget* window);

} // namespace Vantrel::Viewer::Interop
