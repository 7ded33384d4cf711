#pragma once

// Source-only registration: the result of an import that keeps the opened
// source for cells to stream from and reads no record.

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorProgress.h"

#include "vantrel.globe_export.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
}

namespace Vantrel3D::GlobeRuntime {

struct SurfaceCamera;
struct VectorImportResult;
class VectorSourceSession;

// Points `camera` at `target` (kept away from the poles) from 3.5 times
// `widestAngle` (radians), within 500 m and 9 sphere radii; returns the
// target used.
VANTREL_GLOBE_EXPORT Vec3 frameVectorCamera(SurfaceCamera& camera, const Vec3& target, double widestAngle);

// Marks `result` source-only with `session`, an empty mesh and, when the OGR
// layer `layer` reports an extent, a camera framing it (the mesh origin at
// the camera target). Throws std::runtime_error "Operation cancelled." when
// `cancel` is set, and what the transformation throws.
VANTREL_GLOBE_EXPORT void registerVectorSourceOnly(VectorImportResult& result,
    const std::shared_ptr<VectorSourceSession>& session, void* layer,
    const Vantrel::Core::CoordinateSystems::CoordinateTransformer& toWgs84, const std::atomic<bool>& cancel,
    const VectorProgressFunction& progress);

} // namespace Vantrel3D::GlobeRuntime
