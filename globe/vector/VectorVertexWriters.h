#pragma once

// The vertex writers of an import's drawing mesh: point corners and
// great-circle line ribbons, within the drawing budget of 2,000,000 vertices.

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorSourceCaches.h"

#include "vantrel.globe_export.h"

#include <atomic>
#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

// The import's mesh (its origin and committed vertices) and the pending array
// the writers append to.
struct VectorDrawTarget {
    static constexpr std::uint64_t vertexBudget = 2'000'000;

    const VectorRenderMesh& mesh;
    VectorVertexArray& pending;
};

struct GreatCircleLineContext {
    double largestStep = 0.0; // radians per sub-segment
    const std::atomic<bool>& cancel;
    VectorDrawTarget target;
    // Kept by appendGreatCircleSegment: the cosine above which an arc of
    // `oneStepFor` radians per step is surely one step.
    double oneStepFor = 0.0;
    double oneStepCosine = 2.0;
};

// One vertex at `position` (relative to the mesh origin) in the point colour.
// Throws VectorBudgetExceeded when mesh and pending array already hold the
// budget, std::invalid_argument for a kind that is not an exact signed byte.
VANTREL_GLOBE_EXPORT void appendPointVertex(
    VectorDrawTarget& target, const Vec3& position, const Vec3& offset, float kind);

// The screen-facing triangle of a point record: three vertices of kind 2 that
// cover the square from -1 to 1 around `position`.
VANTREL_GLOBE_EXPORT void appendPointCorners(VectorDrawTarget& target, const Vec3& position);

// The ribbon of the great-circle arc between two unit vectors, six vertices
// per sub-segment of at most `largestStep`. False, with nothing appended, when
// the points coincide; throws std::runtime_error for points less than 0.0116
// radians from antipodal or on cancellation, std::invalid_argument for a step
// that is not a positive number.
VANTREL_GLOBE_EXPORT bool appendGreatCircleSegment(GreatCircleLineContext& context, const Vec3& from, const Vec3& to);

} // namespace Vantrel3D::GlobeRuntime
