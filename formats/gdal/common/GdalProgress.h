#pragma once

#include <functional>

// Library-internal: progress of the vector dataset functions, whole percentages.
namespace Vantrel::Formats::Common::Gdal {

inline void reportProgress(const std::function<void(int)>& progress, int percent)
{
    if (progress)
        progress(percent);
}

// After item `index` (0-based) of `count`: every 1000th item and the last one,
// scaled to 95 so that 100 stays for the end.
inline void reportItemProgress(const std::function<void(int)>& progress, long long index, long long count)
{
    if (progress && count > 0 && (index % 1000 == 0 || index == count - 1))
        progress(static_cast<int>(static_cast<double>(index + 1) * 95.0 / static_cast<double>(count)));
}

} // namespace Vantrel::Formats::Common::Gdal
