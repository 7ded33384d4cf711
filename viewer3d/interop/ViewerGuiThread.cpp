#include "viewer3d/interop/ViewerGuiThread.h"

#include <QGuiApplication>
#include <QThread>

#include <stdexcept>

namespace Vantrel3D {

void requireViewerGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || !qobject_cast<const QGuiApplication*>(app) || QThread::currentThread() != app->thread())
        throw std::logic_error("Viewer requires the GUI application thread");
}

} // namespace Vantrel3D
