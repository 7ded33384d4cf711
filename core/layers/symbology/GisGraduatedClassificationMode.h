#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// The method a graduated renderer's ranges came from, as the viewer saves
// it ("manual", "equalInterval", ...). Numbered differently from
// GisClassificationMethod for the first five methods.
enum class GisGraduatedClassificationMode : std::int32_t {
    Manual = 0,
    EqualInterval = 1,
    Quantile = 2,
    NaturalBreaks = 3,
    DefinedInterval = 4,
    Quartile = 5,
    StandardDeviation = 6,
    StandardDeviationWithCentral = 7,
    GeometricalInterval = 8,
    KMeans = 9,
    KMeansSpatial = 10,
};

} // namespace Vantrel::Core::Symbology
