#pragma once

#include "vantrel.viewer_export.h"

#include <QByteArray>

namespace Vantrel::Viewer::Interop {

// One number as Qt's JSON writer prints a double: a whole number up to 2^53
// in all its digits, else the shortest round-trip digits in plain or exponent
// form; non-finite as null.
VANTREL_VIEWER_EXPORT void appendJsonNumber(QByteArray& out, double value);

} // namespace Vantrel::Viewer::Interop
