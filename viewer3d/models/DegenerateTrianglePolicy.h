#pragma once

#include <cstdint>

namespace Vantrel3D {

// What a zero-area model triangle does to a read; any other value acts as Reject.
enum class DegenerateTrianglePolicy : std::int32_t {
    Reject = 0,
    Skip = 1,
};

} // namespace Vantrel3D
