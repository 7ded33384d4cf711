#include "viewer3d/interop/ForeignWindow.h"

#include <QGuiApplication>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <limits>

namespace Vantrel3D::Interop {

namespace {

// Asked of the X server when the application runs on xcb; elsewhere the id
// is taken as given.
bool windowExists(WId id)
{
#if QT_CONFIG(xcb)
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection) {
        if (id > std::numeric_limits<xcb_window_t>::max())
            return false;
        // A checked request: its error comes back here, not to Qt's event queue.
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(id)), &error);
        const bool found = reply != nullptr;
        std::free(reply);
        std::free(error);
        return found;
    }
#endif
    return true;
}

} // namespace

QWindow* wrapForeignWindow(WId id)
{
    if (!windowExists(id))
        return nullptr;
    return QWindow::fromWinId(id);
}

} // namespace Vantrel3D::Interop
