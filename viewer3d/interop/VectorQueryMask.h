#pragma once

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Which drawn features may take part in a background vector query.
struct VectorQueryMask {
    // The viewport's filter bytes when the mask was made (empty: no filter).
    std::vector<std::uint8_t> filter;
    // One byte per draw record: 1 when the feature passes the filter and its
    // layer (roads or buildings) is shown.
    std::vector<std::uint8_t> mask;
};

} // namespace Vantrel3D
