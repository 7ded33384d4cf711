#pragma once

#include <cstdint>

namespace Vantrel::Core::Common {

// Severity of a log entry. Values outside 0..4 are allowed: they are written
// as "info" but compared by their number when deciding whether to write.
enum class LogLevel : std::int32_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
};

} // namespace Vantrel::Core::Common
