#pragma once

// A loaded 3D scene's roads and buildings re-projected onto the prototype
// globe's display sphere.

#include "globe/tiles/GlobeVectorMesh.h"
#include "vantrel.globe_export.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

class SceneVectorSnapshot;
struct TerrainMesh;

// The most 48-byte globe vertices that fit in 128 MiB.
inline constexpr std::uint64_t kGlobeSceneVectorVertexLimit = 2796202;

// One globe vertex per drawn road and building vertex, grouped into one
// feature run per run of consecutive triangles of one draw record; `filter`
// is empty or holds one byte per draw record (0 hides it). Throws
// std::runtime_error "Globe vectors require a known scene datum", "Globe
// vector geometry exceeds 128 MiB or has incomplete triangles", "Vector source
// is unavailable; reload the scene", "Stale feature filter", "Missing vector
// vertex", "Invalid GlobeHttp display coordinate." and the conversion errors.
// Reads the mesh only.
VANTREL_GLOBE_EXPORT std::shared_ptr<const GlobeVectorMesh> globeVectors(const TerrainMesh& mesh,
                                                                        const std::vector<std::uint8_t>& filter);
// The same for a snapshot's mesh and filter.
VANTREL_GLOBE_EXPORT std::shared_ptr<const GlobeVectorMesh> globeVectors(const SceneVectorSnapshot& snapshot);

} // namespace Vantrel3D
