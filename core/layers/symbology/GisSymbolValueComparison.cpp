#include "core/layers/symbology/GisSymbolValueComparison.h"

#include <QtGlobal>

#include <cmath>

namespace Vantrel::Core::Symbology {

QString GisSymbolValueComparison::normalizedText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString().trimmed().toCaseFolded();
}

bool GisSymbolValueComparison::valuesEqual(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() && !b.isValid())
        return true;
    if (a.metaType() == b.metaType() && a == b)
        return true;
    bool aNumeric = false;
    bool bNumeric = false;
    const double x = a.toDouble(&aNumeric);
    const double y = b.toDouble(&bNumeric);
    if (aNumeric && bNumeric) {
        // qFuzzyCompare's rule on values shifted by 1, so that values near zero compare sensibly.
        const double p = x + 1.0;
        const double q = y + 1.0;
        return std::abs(p - q) * 1000000000000.0 <= std::min(std::abs(p), std::abs(q));
    }
    return normalizedText(a) == normalizedText(b);
}

} // namespace Vantrel::Core::Symbology
