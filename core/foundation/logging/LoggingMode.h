#pragma once

#include <cstdint>

namespace Vantrel::Core::Common {

// Only Verbose (1) enables entries below warning; any other value acts as None.
enum class LoggingMode : std::int32_t {
    None = 0,
    Verbose = 1,
};

} // namespace Vantrel::Core::Common
