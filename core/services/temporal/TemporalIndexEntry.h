#pragma once

#include <cstdint>

namespace Vantrel::Core::Temporal {

// Times are UTC milliseconds since the Unix epoch; end equals start in instant mode.
struct TemporalIndexEntry
{
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t row = 0;
};

} // namespace Vantrel::Core::Temporal
