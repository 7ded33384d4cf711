#pragma once

#include <cstdint>

namespace Vantrel3D {

// Bytes a source read may still add to memory; one budget can span several
// reads (scene loading passes the same one to its road and building reads).
struct SourcePayloadBudget {
    std::uint64_t limitBytes = 0;
    std::uint64_t usedBytes = 0;
};

} // namespace Vantrel3D
