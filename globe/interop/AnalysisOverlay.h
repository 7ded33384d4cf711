#pragma once

// Meshes of the globe's analysis overlay: paths as ribbons with square
// joints and point markers, and the combination with the measurement path.
// Built on the CPU from unit-sphere directions.

#include "globe/tiles/Vec3.h"
#include "globe/renderer/RuntimeOptions.h"

#include "vantrel.globe_export.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Colour values of the overlay (converted to bytes by colorByte).
using OverlayColor = std::array<float, 3>;
inline constexpr OverlayColor kPathColor{1.0f, 0.75f, 0.05f};
inline constexpr OverlayColor kBlockedColor{1.0f, 0.15f, 0.1f};
inline constexpr OverlayColor kClearColor{0.1f, 0.9f, 0.3f};
inline constexpr OverlayColor kUnknownColor{0.6f, 0.6f, 0.6f};

// Primitive kinds the overlay writes: ribbon sides are +1 and -1.
inline constexpr std::int8_t kJointKind = 0;
inline constexpr std::int8_t kMarkerKind = 2;
inline constexpr std::int8_t kCellKind = 3;

// Ribbons along the great circles between the directions (and back to the
// first when closed with at least three), a joint at the start of each
// piece and a marker at each direction; null for no directions.
VANTREL_GLOBE_EXPORT std::shared_ptr<GlobeVectorMesh> buildPathMesh(const std::vector<Vec3>& directions,
                                                                     bool closed);

// One vertex in the path colour at `position` with the corner offset.
VANTREL_GLOBE_EXPORT void appendCornerVertex(GlobeVectorMesh& mesh, const Vec3& position, const Vec3& corner,
                                             std::int8_t kind);

// The mesh handed to the window: the picture alone without a measurement,
// else a copy of the measurement with the picture's vertices after its own.
VANTREL_GLOBE_EXPORT std::shared_ptr<const GlobeVectorMesh> combineOverlays(
    const std::shared_ptr<const GlobeVectorMesh>& measurement, const std::shared_ptr<const GlobeVectorMesh>& picture);

// A vertex at `position` (relative to the mesh origin) with the colour bytes.
VANTREL_GLOBE_EXPORT void appendOverlayVertex(GlobeVectorMesh& mesh, const Vec3& position, const OverlayColor& color,
                                              std::int8_t kind, const std::array<float, 3>& auxiliary);

} // namespace Vantrel3D::GlobeRuntime
