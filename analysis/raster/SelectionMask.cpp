#include "analysis/raster/SelectionMask.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Analysis::Raster {

bool isNoDataValue(const std::optional<double>& noData, double value)
{
    // NaN is "not greater" than any distance, so it counts as nodata.
    return noData && !(std::abs(value - *noData) > 1e-12);
}

SelectionMask::SelectionMask(std::optional<double> noData, const QList<std::int64_t>& selectedValues)
    : m_noData(noData)
{
    m_values.reserve(static_cast<std::size_t>(selectedValues.size()));
    for (const std::int64_t value : selectedValues)
        m_values.push_back(static_cast<double>(value));
    std::sort(m_values.begin(), m_values.end());
    m_values.erase(std::unique(m_values.begin(), m_values.end()), m_values.end());
}

bool SelectionMask::selects(double value) const
{
    if (isNoDataValue(m_noData, value))
        return false;
    if (m_values.empty())
        return true;
    const auto next = std::lower_bound(m_values.begin(), m_values.end(), value);
    if (next != m_values.end() && std::abs(*next - value) < 0.5)
        return true;
    return next != m_values.begin() && std::abs(*(next - 1) - value) < 0.5;
}

} // namespace Vantrel::Analysis::Raster
