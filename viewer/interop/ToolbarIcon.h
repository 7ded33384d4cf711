#pragma once

#include "vantrel.viewer_export.h"

#include <QIcon>
#include <QString>

namespace Vantrel::Viewer::Interop {

// The window shell's icon lookup: the folder in "VANTREL_ICON_DIR", then the
// image folders beside the application; each folder is tried with the name
// and with its ".svg"/".png" twin. A name found nowhere gives an empty icon.
VANTREL_VIEWER_EXPORT QIcon toolbarIcon(const QString& fileName);

} // namespace Vantrel::Viewer::Interop
