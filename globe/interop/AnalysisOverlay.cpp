#include "globe/interop/AnalysisOverlay.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/interop/AnalysisInput.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

// About 3189 m on the 6,378,137 m sphere.
constexpr double kPieceAngle = 0.0005;
constexpr double kMaximumPieces = 512.0;

// The six corners of a square, as two triangles.
constexpr std::array<std::array<double, 2>, 6> kSquareCorners{
    {{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}};

std::array<float, 3> toFloats(const Vec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

std::array<std::uint8_t, 3> convertedBytes(const OverlayColor& color)
{
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t channel = 0; channel < 3; ++channel)
        colorByte(bytes[channel], color[channel]);
    return bytes;
}

// The overlay's own colours are converted once: a long path has thousands
// of vertices of one colour.
std::array<std::uint8_t, 3> colorBytes(const OverlayColor& color)
{
    static const std::array<std::pair<OverlayColor, std::array<std::uint8_t, 3>>, 4> known{{
        {kPathColor, convertedBytes(kPathColor)},
        {kBlockedColor, convertedBytes(kBlockedColor)},
        {kClearColor, convertedBytes(kClearColor)},
        {kUnknownColor, convertedBytes(kUnknownColor)},
    }};
    for (const auto& [value, bytes] : known) {
        if (value == color)
            return bytes;
    }
    return convertedBytes(color);
}

void appendSquare(GlobeVectorMesh& mesh, const Vec3& position, std::int8_t kind)
{
    for (const auto& corner : kSquareCorners)
        appendCornerVertex(mesh, position, {corner[0], corner[1], 0.0}, kind);
}

void appendEdge(GlobeVectorMesh& mesh, const Vec3& p, const Vec3& q)
{
    const double pieces = std::clamp(std::ceil(greatCircleAngle(p, q) / kPieceAngle), 1.0, kMaximumPieces);
    const auto m = static_cast<int>(pieces);
    const auto along = [&](int k) {
        const double t = static_cast<double>(k) / pieces;
        return normalized(add(scale(p, 1.0 - t), scale(q, t)));
    };
    // Each piece starts where the previous one ended.
    Vec3 b = along(0);
    for (int k = 0; k < m; ++k) {
        const Vec3 a = b;
        b = along(k + 1);
        const std::array<float, 3> chord = toFloats(sub(b, a));
        const std::array<std::pair<const Vec3*, std::int8_t>, 6> ribbon{
            {{&a, 1}, {&a, -1}, {&b, 1}, {&b, 1}, {&a, -1}, {&b, -1}}};
        for (const auto& [point, side] : ribbon)
            appendOverlayVertex(mesh, sub(*point, mesh.origin), kPathColor, side, chord);
        appendSquare(mesh, a, kJointKind);
    }
}

} // namespace

void appendOverlayVertex(GlobeVectorMesh& mesh, const Vec3& position, const OverlayColor& color, std::int8_t kind,
                         const std::array<float, 3>& auxiliary)
{
    GlobeRenderVertex<GlobeVectorVertexTag> vertex;
    vertex.position = toFloats(position);
    vertex.color = colorBytes(color);
    vertex.kind = kind;
    vertex.offset = auxiliary;
    mesh.vertices.appendVertex(vertex);
}

void appendCornerVertex(GlobeVectorMesh& mesh, const Vec3& position, const Vec3& corner, std::int8_t kind)
{
    appendOverlayVertex(mesh, sub(position, mesh.origin), kPathColor, kind, toFloats(corner));
}

std::shared_ptr<GlobeVectorMesh> buildPathMesh(const std::vector<Vec3>& directions, bool closed)
{
    if (directions.empty())
        return nullptr;
    auto mesh = std::make_shared<GlobeVectorMesh>();
    mesh->origin = directions.front();
    mesh->style.lineWidth = 3.0f;
    mesh->style.pointSize = 8.0f;
    const std::size_t count = directions.size();
    for (std::size_t i = 0; i + 1 < count; ++i)
        appendEdge(*mesh, directions[i], directions[i + 1]);
    if (closed && count >= 3)
        appendEdge(*mesh, directions.back(), directions.front());
    for (const Vec3& point : directions)
        appendSquare(*mesh, point, kMarkerKind);
    mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
    return mesh;
}

std::shared_ptr<const GlobeVectorMesh> combineOverlays(const std::shared_ptr<const GlobeVectorMesh>& measurement,
                                                       const std::shared_ptr<const GlobeVectorMesh>& picture)
{
    if (!measurement)
        return picture;
    auto combined = std::make_shared<GlobeVectorMesh>(*measurement);
    if (picture) {
        const std::array<float, 3> shift = toFloats(sub(picture->origin, measurement->origin));
        const std::uint64_t count = picture->vertices.vertexCount;
        for (std::uint64_t i = 0; i < count; ++i) {
            GlobeRenderVertex<GlobeVectorVertexTag> vertex = picture->vertices.vertexAt(i);
            for (std::size_t axis = 0; axis < 3; ++axis)
                vertex.position[axis] += shift[axis];
            combined->vertices.appendVertex(vertex);
        }
    }
    combined->primaryVertexCount = static_cast<std::uint32_t>(combined->vertices.vertexCount);
    return combined;
}

} // namespace Vantrel3D::GlobeRuntime
