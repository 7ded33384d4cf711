#include "viewer/interop/WindowShell.h"

#include "viewer/interop/VantrelWindow.h"

#include <QMainWindow>
#include <QMutex>
#include <QSet>
#include <QVariant>

namespace Vantrel::Viewer::Interop {

namespace {

const char* const ClosedProperty = "_vantrel_host_closed";

// The windows VantrelWindow_Create made and that are neither destroyed nor
// deleted: a host handle is compared against it before it is touched, so a
// stale handle (its window gone with a pane viewer, say) is never dereferenced.
struct ShellWindowRegistry {
    QMutex mutex;
    QSet<const void*> windows;
};

ShellWindowRegistry& shellWindowRegistry()
{
    static ShellWindowRegistry registry;
    return registry;
}

} // namespace

void registerShellWindow(QMainWindow* window)
{
    if (!window)
        return;
    const void* key = window;
    {
        ShellWindowRegistry& registry = shellWindowRegistry();
        QMutexLocker lock(&registry.mutex);
        registry.windows.insert(key);
    }
    // Deleted some other way (by its parent, say): forgotten as well.
    QObject::connect(window, &QObject::destroyed, [key] { unregisterShellWindow(key); });
}

void unregisterShellWindow(const void* window)
{
    ShellWindowRegistry& registry = shellWindowRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.windows.remove(window);
}

QMainWindow* mainWindowFromHandle(void* handle)
{
    if (!handle)
        return nullptr;
    {
        ShellWindowRegistry& registry = shellWindowRegistry();
        QMutexLocker lock(&registry.mutex);
        if (!registry.windows.contains(handle))
            return nullptr;
    }
    return static_cast<QMainWindow*>(handle);
}

void* createFilledWindow(int width, int height, const wchar_t* title, const std::function<void*(void* window)>& fill)
{
    void* window = VantrelWindow_Create(width, height, title);
    if (!window)
        return nullptr;
    void* content = nullptr;
    try {
        content = fill(window);
    } catch (...) {
        content = nullptr;
    }
    if (!content)
        VantrelWindow_Destroy(window);
    return content;
}

void closeWindowCallbacks(QWidget* window)
{
    if (window)
        window->setProperty(ClosedProperty, true);
}

bool windowCallbacksOpen(const QWidget* window)
{
    return window && !window->property(ClosedProperty).toBool();
}

} // namespace Vantrel::Viewer::Interop
