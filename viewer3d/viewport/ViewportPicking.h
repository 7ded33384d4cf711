#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/PickPixelProjection.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QVector3D>

#include <cstdint>
#include <optional>
#include <vector>

// The geometric tests behind the viewport's clicks.
namespace Vantrel3D {

struct FeatureDrawRange;
struct PlacedModel;
struct TerrainMesh;
struct TileFeatureStyle;

// The draw range of the mesh whose vertices hold the index (ranges are
// ordered by first vertex), or none.
VANTREL_VIEWER3D_EXPORT std::optional<std::uint64_t> drawRangeAtVertex(const TerrainMesh& mesh,
                                                                       std::uint64_t vertex);

// One point of a point model near a click.
struct PointPickCandidate {
    std::uint64_t vertex = 0;
    double windowX = 0.0;
    double windowY = 0.0;
    float depth = 0.0f;
    double squaredDistance = 0.0;
};

inline constexpr std::uint64_t pointPickPointLimit = 250000;
inline constexpr std::size_t pointPickCandidateLimit = 32;

// Up to 32 points of the model inside the view and within `radius` pixels of
// the window position, nearest first (then nearest in depth, then lowest
// index). Empty for a model without its point list, with a list that does
// not match its vertices or with more than 250000 points.
VANTREL_VIEWER3D_EXPORT std::vector<PointPickCandidate>
pointPickCandidates(const PlacedModel& model, const QMatrix4x4& viewProjection, int width, int height,
                    float heightScale, QPointF position, double radius);

// Whether a drawn triangle of the 3D-tiles model blocks the segment from a
// to b (render space, model y times heightScale) beyond `minimum`. With a
// triangle filter only that triangle is tested and its material's alpha is
// not asked. Throws std::out_of_range for a batch naming a missing material.
VANTREL_VIEWER3D_EXPORT bool tileOccludesSegment(const PlacedModel& model, QVector3D a, QVector3D b,
                                                 float heightScale, double minimum, const TileFeatureStyle& style,
                                                 const PickPixelProjection& view,
                                                 std::optional<std::uint64_t> triangle);

} // namespace Vantrel3D
