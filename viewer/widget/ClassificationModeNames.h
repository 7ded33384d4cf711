#pragma once

#include "core/layers/symbology/GisGraduatedClassificationMode.h"
#include "vantrel.viewer_export.h"

#include <QString>

namespace Vantrel::Viewer {

// The names of graduated classification modes shared by the project file
// and the symbology text of the exported functions.
VANTREL_VIEWER_EXPORT Core::Symbology::GisGraduatedClassificationMode parseClassificationMode(const QString& text);
VANTREL_VIEWER_EXPORT QString classificationModeName(Core::Symbology::GisGraduatedClassificationMode mode);

// Trimmed, lower-cased, with every "_", "-" and blank removed: the form in
// which mode and operator names are compared.
VANTREL_VIEWER_EXPORT QString normalizedSymbologyName(const QString& text);

} // namespace Vantrel::Viewer
