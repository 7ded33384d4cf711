#pragma once

#include "viewer/interop/LoadCallbackAdapters.h"
#include "vantrel.viewer_export.h"

#include <QJsonObject>
#include <QString>

class QAction;
class QLabel;
class QMainWindow;
class QProgressBar;
class QWidget;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Interop {

// {"filePath", "layerName" ("Layer"), "defaultStyle"}: "Load Large Layer",
// "Cancel" and "Clear" with a label and a progress bar. The load runs on the
// GUI thread; its callbacks process events so that Cancel stays usable.
VANTREL_VIEWER_EXPORT bool createCancellableLayerLoadToolbar(QMainWindow* window, GisViewer* viewer,
                                                             const QString& json);

// Presses "Cancel" on every load toolbar of the window whose load is running,
// as a window that goes away must not keep loading.
VANTREL_VIEWER_EXPORT void cancelToolbarLoads(QWidget* window);

// The handler of "Load Large Layer".
struct CancellableLoadActions {
    QAction* load = nullptr;
    QAction* cancel = nullptr;
    QAction* clear = nullptr;
};
VANTREL_VIEWER_EXPORT void runCancellableLayerLoad(GisViewer* viewer, const SharedCancelFlag& cancelFlag,
                                                   const CancellableLoadActions& actions, QProgressBar* bar,
                                                   QLabel* label, const QJsonObject& settings,
                                                   const QString& filePath, const QString& layerName);

} // namespace Vantrel::Viewer::Interop
