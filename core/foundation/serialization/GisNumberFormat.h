#pragma once

#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Serialization {

// The engine's plain-text number form: fixed notation rounded to 16
// decimal places, trailing zeros and a trailing point removed, "-0"
// written as "0", never an exponent (the text of
// QLocale::c().toString(value, 'f', 16) so trimmed). Values up to 2^63
// are formatted without Qt, the rest by Qt itself.
class VANTREL_CORE_EXPORT GisNumberFormat {
public:
    // Longest text formatFixed16 can produce (the largest finite double).
    static constexpr qsizetype MaxFixed16Length = 352;

    static QString formatFixed16(double value);
    // Writes the text (Latin-1, not terminated) to out, which must hold
    // MaxFixed16Length characters; returns the number of characters.
    static qsizetype formatFixed16(double value, char* out);

private:
    static qsizetype formatWithQt(double value, char* out);
};

} // namespace Vantrel::Core::Serialization
