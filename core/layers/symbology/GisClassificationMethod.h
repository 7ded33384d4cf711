#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// Method argument of GisClassificationEngine::classify. The graduated
// renderer records the same methods as GisGraduatedClassificationMode,
// numbered differently for 1 to 4.
enum class GisClassificationMethod : std::int32_t {
    Manual = 0,
    DefinedInterval = 1,
    EqualInterval = 2,
    Quantile = 3,
    NaturalBreaks = 4,
    Quartile = 5,
    StandardDeviation = 6,
    StandardDeviationWithCentral = 7,
    GeometricalInterval = 8,
    KMeans = 9,
    KMeansSpatial = 10,
};

} // namespace Vantrel::Core::Symbology
