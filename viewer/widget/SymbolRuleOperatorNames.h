#pragma once

#include "vantrel.viewer_export.h"

#include <QString>

namespace Vantrel::Viewer {

// The written name of a rule operator code; 0 and unknown codes are "equals".
VANTREL_VIEWER_EXPORT QString symbolRuleOperatorName(int code);

} // namespace Vantrel::Viewer
