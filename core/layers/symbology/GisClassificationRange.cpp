#include "core/layers/symbology/GisClassificationRange.h"

#include <cmath>

namespace Vantrel::Core::Symbology {

bool GisClassificationRange::contains(double value) const
{
    if (!std::isfinite(value))
        return false;
    const bool aboveLower = lowerInclusive ? value >= lower : value > lower;
    const bool belowUpper = value < upper || (upperInclusive && value == upper);
    return aboveLower && belowUpper;
}

} // namespace Vantrel::Core::Symbology
