#include "viewer/interop/WindowShell.h"

#include <QMainWindow>
#include <QVariant>

namespace Vantrel::Viewer::Interop {

namespace {

const char* const ClosedProperty = "_vantrel_host_closed";

} // namespace

QMainWindow* mainWindowFromHandle(void* handle)
{
    return handle ? qobject_cast<QMainWindow*>(static_cast<QWidget*>(handle)) : nullptr;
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
