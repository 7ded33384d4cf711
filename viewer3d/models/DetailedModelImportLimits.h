#pragma once

#include <cstdint>

namespace Vantrel3D {

// Limits of one model read; the defaults are the ones of the plain reader.
struct DetailedModelImportLimits {
    std::uint64_t maxFileBytes = 32ull * 1024 * 1024;
    std::uint64_t maxBufferBytes = 64ull * 1024 * 1024;
    std::uint64_t maxGeometryBytes = 64ull * 1024 * 1024;
    std::uint32_t maxTextures = 16;
    std::uint32_t maxTextureSize = 1024;
    std::uint32_t atlasSize = 2048;
    bool useSourceNormals = false;
    bool skipTransformedDegenerates = false;
    bool detailedMaterials = false;
};

} // namespace Vantrel3D
