#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

struct TerrainMesh;

// A read-only copy of a displayed scene's road and building triangles, their
// draw records and the per-feature filter, independent of the viewer that
// made it. Its mesh holds the reference, revision, the three vertex counts,
// the vector source and the draw records; its main vertex array stays empty.
class VANTREL_VIEWER3D_EXPORT SceneVectorSnapshot {
public:
    ~SceneVectorSnapshot();

    SceneVectorSnapshot(const SceneVectorSnapshot&) = delete;
    SceneVectorSnapshot& operator=(const SceneVectorSnapshot&) = delete;

private:
    struct Impl;

    SceneVectorSnapshot();

    std::unique_ptr<Impl> m_impl;

    friend struct SceneVectorSnapshotAccess;
    friend VANTREL_VIEWER3D_EXPORT std::unique_ptr<SceneVectorSnapshot> makeSceneVectorSnapshot(
        const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter, std::uint64_t maxVectorVertices);
};

// How the globe library reads a snapshot.
struct VANTREL_VIEWER3D_EXPORT SceneVectorSnapshotAccess {
    static const TerrainMesh& mesh(const SceneVectorSnapshot& snapshot);
    static const std::vector<std::uint8_t>& filter(const SceneVectorSnapshot& snapshot);
};

// Snapshot of `mesh` with `filter` (empty, or one byte per draw record).
// Throws std::runtime_error "Globe vectors require a known scene datum",
// "Vector snapshot limit exceeded or incomplete triangles", "Vector source is
// unavailable; reload the scene" or "Stale feature filter". A current
// retained vector source is shared, otherwise the vector vertices are copied
// from the main array; no memory budget is charged, `maxVectorVertices`
// bounds the copy.
VANTREL_VIEWER3D_EXPORT std::unique_ptr<SceneVectorSnapshot> makeSceneVectorSnapshot(
    const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter, std::uint64_t maxVectorVertices);

} // namespace Vantrel3D
