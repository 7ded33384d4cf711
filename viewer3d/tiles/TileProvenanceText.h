#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/Tileset.h"

#include <QString>

#include <cstdint>

namespace Vantrel3D {

// ["<tileset path>", "<child positions from the root, joined by />", "<content index>"]
// as compact JSON. Exported for the tests.
VANTREL_VIEWER3D_EXPORT QString tileProvenanceText(const Tileset& tileset, std::uint64_t tile,
                                                   std::uint64_t content);

} // namespace Vantrel3D
