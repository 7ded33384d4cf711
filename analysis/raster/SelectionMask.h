#pragma once

#include "vantrel.analysis_export.h"

#include <QList>

#include <cstdint>
#include <optional>
#include <vector>

namespace Vantrel::Analysis::Raster {

// A band's nodata test: within 1e-12 of the nodata value, NaN included; never without one.
VANTREL_ANALYSIS_EXPORT bool isNoDataValue(const std::optional<double>& noData, double value);

// Which pixels the polygonizer sees: not nodata, and, when values are listed, within 0.5 of
// one of them. The listed values are sorted once so each pixel costs a binary search.
class VANTREL_ANALYSIS_EXPORT SelectionMask {
public:
    SelectionMask(std::optional<double> noData, const QList<std::int64_t>& selectedValues);

    bool selects(double value) const;

private:
    std::optional<double> m_noData;
    std::vector<double> m_values;
};

} // namespace Vantrel::Analysis::Raster
