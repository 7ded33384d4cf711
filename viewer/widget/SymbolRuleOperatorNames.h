#pragma once

#include "vantrel.viewer_export.h"

#include <QString>

namespace Vantrel::Viewer {

// The written name of a rule operator code; 0 and unknown codes are "equals".
VANTREL_VIEWER_EXPORT QString symbolRuleOperatorName(int code);

// The code of a written operator name: trimmed, case, "_", "-" and blanks
// ignored; "!=", ">", ">=", "<" and "<=" too. Anything else is 0 ("equals").
VANTREL_VIEWER_EXPORT int parseSymbolRuleOperatorName(const QString& text);

} // namespace Vantrel::Viewer
