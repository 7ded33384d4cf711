#pragma once

#include <QString>
#include <QVariant>

namespace Vantrel::Core::Symbology {

// The one value comparison of the categorized and rule-based renderers and
// the factory's distinct-value sampling.
class GisSymbolValueComparison {
public:
    // Empty for an invalid or null value, else its text trimmed and case-folded.
    static QString normalizedText(const QVariant& value);
    // In order: both invalid; same type and equal; both numeric (fuzzy, final);
    // equal normalized texts.
    static bool valuesEqual(const QVariant& a, const QVariant& b);
};

} // namespace Vantrel::Core::Symbology
