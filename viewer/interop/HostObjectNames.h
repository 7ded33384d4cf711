#pragma once

#include "vantrel.viewer_export.h"

#include <QString>

// Object names under which host-defined commands and controls are found.
namespace Vantrel::Viewer::Interop {

// "VantrelCommand_<id>" and "VantrelControl_<id>", the id in plain decimal.
VANTREL_VIEWER_EXPORT QString commandObjectName(int id);
VANTREL_VIEWER_EXPORT QString controlObjectName(int id);

} // namespace Vantrel::Viewer::Interop
