#pragma once

#include <cstdint>

namespace Vantrel::Viewer::FeatureSources {

// Outcome of reserving a record's geometry decode.
enum class GdalGeometryDecodeState : std::int32_t {
    FromCache = 0,      // the output was filled from the cache
    DecodeRequired = 1, // the caller owns the decode and must finish it
};

} // namespace Vantrel::Viewer::FeatureSources
