#pragma once

// The shared frame in which the prototype globe shows a 3D scene and its
// camera: ECEF metres about an origin, scaled, with the earth's axis as up.

#include "vantrel.globe_export.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/scene/CameraState.h"

#include <cstdint>

namespace Vantrel3D {

class SceneReference;
struct TerrainMesh;

// An ECEF point E lies at ((E.x - o.x) s, (E.z - o.z) s, -(E.y - o.y) s).
// Frame units per metre in `scale`.
struct GlobeSceneFrame {
    Vec3d ecefOrigin;
    double scale = 1.0;
};

// The most 72-byte scene vertices that fit in 256 MiB.
inline constexpr std::uint64_t kGlobeSceneVertexLimit = 3728270;

// The scene camera (render frame of `reference`) as heading, pitch, distance
// and target in the globe scene frame, in single precision.
VANTREL_GLOBE_EXPORT CameraState globeSceneCamera(const SceneReference& reference, const GlobeSceneFrame& frame,
                                                  const CameraState& camera);

// Every vertex of the scene (terrain, roads, buildings) moved into the frame,
// normals rotated with it; the three counts, the imagery and its rectangle
// are kept, nothing else. Throws std::runtime_error "A georeferenced scene is
// required.", "Globe scene snapshot exceeds the 256 MiB geometry limit.",
// "Full scene vertices are not resident. Reload a smaller local scene before
// globe transfer.", "Missing scene vertex." and the conversion errors.
VANTREL_GLOBE_EXPORT TerrainMesh transferGlobeScene(const TerrainMesh& mesh, const GlobeSceneFrame& frame);

} // namespace Vantrel3D
