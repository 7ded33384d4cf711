#pragma once

#include "vantrel.viewer_export.h"

#include <QByteArray>

namespace Vantrel::Viewer::Interop {

// One number as Qt's JSON writer prints a double: a whole number up to 2^53
// in all its digits, else the shortest round-trip digits in plain or exponent
// form; non-finite as null.
VANTREL_VIEWER_EXPORT void appendJsonNumber(QByteArray& out, double value);

// The longest text writeJsonNumber writes.
inline constexpr int JsonNumberMaxLength = 32;

// appendJsonNumber's text at `at`, which has room for JsonNumberMaxLength
// characters; returns the end of the text. The room past the end may be
// written too, for the next writer to write over.
VANTREL_VIEWER_EXPORT char* writeJsonNumber(char* at, double value);

} // namespace Vantrel::Viewer::Interop
