#pragma once

#include "viewer/interop/VantrelWindowCallbacks.h"
#include "vantrel.viewer_export.h"

#include <QString>

class QMainWindow;
class QPushButton;

// A docked panel of host controls described in JSON; every change reaches the
// host through one C callback naming the control's id. GUI thread only.
namespace Vantrel::Viewer::Interop {

// False, building nothing, for text that is no JSON object, a null callback
// or a missing or empty "controls" array.
VANTREL_VIEWER_EXPORT bool createControlPanel(QMainWindow* window, const QString& json,
                                              VantrelWindowControlCallback callback, void* userData);

// Styles a colour button from its "color" property. Only a text QColor reads
// reaches the style sheet, so a property value cannot restyle other widgets.
VANTREL_VIEWER_EXPORT void applyColorButtonStyle(QPushButton* button);

// The click of a colour button: asks for a colour and, unless cancelled,
// stores it, restyles the button and tells the host.
VANTREL_VIEWER_EXPORT void pickControlColor(QPushButton* button, const QString& title, int id,
                                            VantrelWindowControlCallback callback, void* userData);

} // namespace Vantrel::Viewer::Interop
