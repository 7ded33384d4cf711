#include "globe/vector/VectorVertexWriters.h"

#include "globe/vector/GlobeRenderVertex.h"
#include "globe/vector/Vec3Math.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorBudgetExceeded.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

using VectorVertex = GlobeRenderVertex<GlobeVectorVertexTag>;

constexpr float pointRed = 0.2509804f;
constexpr float pointGreen = 0.9490196f;
constexpr float pointBlue = 0.7607843f;
constexpr double antipodalAngle = 3.13;

Vec3 mix(const Vec3& a, const Vec3& b, double t)
{
    return {(1.0 - t) * a.x + t * b.x, (1.0 - t) * a.y + t * b.y, (1.0 - t) * a.z + t * b.z};
}

// A zero vector stays zero.
Vec3 normalise(const Vec3& v)
{
    const double length = norm(v);
    return length > 0.0 ? Vec3{v.x / length, v.y / length, v.z / length} : Vec3{};
}

std::array<float, 3> floats(const Vec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The point colour as bytes, worked out once rather than per vertex.
const std::array<std::uint8_t, 3>& pointColor()
{
    static const std::array<std::uint8_t, 3> color{
        unitFloatToByte(pointRed), unitFloatToByte(pointGreen), unitFloatToByte(pointBlue)};
    return color;
}

void throwIfDrawingBudgetFull(const VectorDrawTarget& target)
{
    if (target.pending.vertexCount + target.mesh.vertices.vertexCount >= VectorDrawTarget::vertexBudget) {
        throw VectorBudgetExceeded(
            "The selected area exceeds the drawing geometry budget. Enable area loading or choose smaller bounds.");
    }
}

// Whether `count` more vertices fit the budget, each of them checked as
// throwIfDrawingBudgetFull checks one.
bool hasRoomFor(const VectorDrawTarget& target, std::uint64_t count)
{
    return &target.pending != &target.mesh.vertices
        && target.pending.vertexCount + target.mesh.vertices.vertexCount + count <= VectorDrawTarget::vertexBudget;
}

VectorVertex pointVertex(const VectorDrawTarget& target, const Vec3& position, std::int8_t kind)
{
    VectorVertex vertex;
    vertex.position = floats(sub(position, target.mesh.origin));
    vertex.color = pointColor();
    vertex.kind = kind;
    return vertex;
}

// A segment record's end at `position`, as pointVertex writes it, with its
// offset; its kind stays as the record was given it.
void writeSegmentEnd(VectorVertex& vertex, const VectorDrawTarget& target, const Vec3& position, const Vec3& offset)
{
    vertex.position = floats(sub(position, target.mesh.origin));
    vertex.color = pointColor();
    vertex.offset = floats(offset);
}

} // namespace

void appendPointVertex(VectorDrawTarget& target, const Vec3& position, const Vec3& offset, float kind)
{
    throwIfDrawingBudgetFull(target);
    VectorVertex vertex = pointVertex(target, position, exactPrimitiveKind(kind));
    vertex.offset = floats(offset);
    target.pending.appendVertex(vertex);
}

void appendPointCorners(VectorDrawTarget& target, const Vec3& position)
{
    // The three corners differ only in their offsets: one vertex serves them.
    // Where the budget cannot take all three, each is checked before it is added.
    static constexpr std::array<std::array<float, 3>, 3> corners{{{-1.0f, -1.0f, 0.0f}, {3.0f, -1.0f, 0.0f},
        {-1.0f, 3.0f, 0.0f}}};
    VectorVertex vertex = pointVertex(target, position, 2);
    if (hasRoomFor(target, corners.size())) {
        std::array<VectorVertex, corners.size()> written;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            written[i] = vertex;
            written[i].offset = corners[i];
        }
        target.pending.appendVertices(written.data(), written.size());
        return;
    }
    for (const std::array<float, 3>& corner : corners) {
        throwIfDrawingBudgetFull(target);
        vertex.offset = corner;
        target.pending.appendVertex(vertex);
    }
}

namespace {

// Sub-segments of the arc between `from` and `to`, 0 where the points
// coincide.
std::uint64_t greatCircleSteps(GreatCircleLineContext& context, const Vec3& from, const Vec3& to)
{
    if (norm(sub(from, to)) < 1e-15) {
        return 0;
    }
    const double cosine = std::clamp(dot(from, to), -1.0, 1.0);
    if (context.oneStepFor != context.largestStep) {
        // A margin of 1e-4 of the step keeps the arc cosine's rounding clear of
        // one step; steps too fine for it, or long enough to reach the antipodal
        // limit, always take the arc cosine (no cosine is above 2).
        const double step = context.largestStep;
        context.oneStepCosine = step >= 1e-4 && step <= 1.0 ? std::cos(step * (1.0 - 1e-4)) : 2.0;
        context.oneStepFor = step;
    }
    if (cosine > context.oneStepCosine) {
        // An angle below 1e-12 has a cosine of 1: below 1 the least arc cosine is 1.5e-8.
        return cosine == 1.0 ? 0 : 1;
    }
    const double angle = std::acos(cosine);
    if (angle < 1e-12) {
        return 0;
    }
    if (angle > antipodalAngle) {
        throw std::runtime_error("The line between antipodal points is ambiguous.");
    }
    // A zero or NaN step would ask for endless sub-segments.
    if (!(context.largestStep > 0.0) || !std::isfinite(context.largestStep)) {
        throw std::invalid_argument("Invalid great-circle step.");
    }
    const double steps = std::max(1.0, std::ceil(angle / context.largestStep));
    if (steps > static_cast<double>(VectorDrawTarget::vertexBudget)) {
        throw VectorBudgetExceeded(
            "The selected area exceeds the drawing geometry budget. Enable area loading or choose smaller bounds.");
    }
    return static_cast<std::uint64_t>(steps);
}

} // namespace

bool appendGreatCircleSegment(GreatCircleLineContext& context, const Vec3& from, const Vec3& to)
{
    const std::uint64_t n = greatCircleSteps(context, from, to);
    if (n == 0) {
        return false;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        if (context.cancel.load()) {
            throw std::runtime_error("Operation cancelled.");
        }
        const Vec3 p = normalise(mix(from, to, static_cast<double>(i) / static_cast<double>(n)));
        const Vec3 q = normalise(mix(from, to, static_cast<double>(i + 1) / static_cast<double>(n)));
        constexpr std::size_t corners = SegmentRecord::cornerCodes.size();
        if (hasRoomFor(context.target, corners)) {
            // The segment's two ends, written once, in place, as the record its six corners expand from.
            VectorVertex* const ends = context.target.pending.appendSegmentRecords();
            writeSegmentEnd(ends[0], context.target, p, sub(q, p));
            writeSegmentEnd(ends[1], context.target, q, sub(p, q));
            continue;
        }
        for (const std::int8_t code : SegmentRecord::cornerCodes) {
            const bool atEnd = code == 6 || code == -6;
            appendPointVertex(context.target, atEnd ? q : p, atEnd ? sub(p, q) : sub(q, p), code);
        }
    }
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
