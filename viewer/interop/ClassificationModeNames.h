#pragma once

#include "core/layers/symbology/GisGraduatedClassificationMode.h"
#include "vantrel.viewer_export.h"

#include <QString>

namespace Vantrel::Viewer::Interop {

// Reads a graduated classification mode written by a host or a project file.
// Case, surrounding blanks, underscores, hyphens and spaces do not matter;
// an unknown or empty name is the manual mode.
VANTREL_VIEWER_EXPORT Core::Symbology::GisGraduatedClassificationMode
parseClassificationMode(const QString& text);

// The canonical name of a mode; any value outside the known methods is "manual".
VANTREL_VIEWER_EXPORT QString classificationModeName(Core::Symbology::GisGraduatedClassificationMode mode);

} // namespace Vantrel::Viewer::Interop
