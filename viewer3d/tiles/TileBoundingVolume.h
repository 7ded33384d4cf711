#pragma once

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Kinds of a 3D Tiles bounding volume, kept as plain integers in the records.
enum TileVolumeKind : std::int32_t { TileVolumeBox = 0, TileVolumeSphere = 1, TileVolumeRegion = 2 };

// A box (12 numbers), sphere (4) or geographic region (6) exactly as written.
struct TileBoundingVolume {
    std::int32_t kind = TileVolumeBox;
    std::vector<double> values;
};

} // namespace Vantrel3D
