#pragma once

#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Serialization {

// UTF-8 text of a data source (a field value of OGR) as a QString. Qt 6's
// QString::fromUtf8 drops a leading U+FEFF as a byte order mark, so a value
// that starts with one would lose it; here it is kept like any character.
// Invalid bytes become U+FFFD as with fromUtf8; a null pointer reads as empty.
class VANTREL_CORE_EXPORT Utf8Text {
public:
    static QString decode(const char* text);
};

} // namespace Vantrel::Core::Serialization
