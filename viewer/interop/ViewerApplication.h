#pragma once

#include "vantrel.viewer_export.h"

class QApplication;

namespace Vantrel::Viewer::Interop {

// The running QApplication, created on first need for hosts that are not Qt
// programs and kept for the life of the process. Null when another kind of
// application object (a QCoreApplication or QGuiApplication) already exists:
// Qt allows only one, so widget-making callers must then refuse. Call on the
// thread that is to be the GUI thread.
VANTREL_VIEWER_EXPORT QApplication* ensureViewerApplication();
// The application ensureViewerApplication created, while it lives; else null.
VANTREL_VIEWER_EXPORT QApplication* libraryCreatedApplication();

} // namespace Vantrel::Viewer::Interop
