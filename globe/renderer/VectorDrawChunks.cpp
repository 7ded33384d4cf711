#include "globe/renderer/VectorDrawChunks.h"

#include "viewer3d/geometry/Geometry3DIndex.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

namespace {

void grow(VectorDrawChunks::Point& min, VectorDrawChunks::Point& max, const VectorDrawChunks::Point& p)
{
    for (std::size_t axis = 0; axis < 3; ++axis) {
        min[axis] = std::min(min[axis], p[axis]);
        max[axis] = std::max(max[axis], p[axis]);
    }
}

} // namespace

VectorDrawChunks::VectorDrawChunks() = default;
VectorDrawChunks::~VectorDrawChunks() = default;

double VectorDrawChunks::screenExtent(const Vertex& vertex)
{
    switch (vertex.kind) {
    case 5:
    case -5:
    case 6:
    case -6:
        return std::numbers::sqrt2;
    case 3:
    case 1:
    case -1:
        return 0.0;
    default:
        return std::hypot(double(vertex.offset[0]), double(vertex.offset[1]));
    }
}

void VectorDrawChunks::addVertex(const Vertex& vertex, const Vec3& origin, bool startChunk)
{
    const Point p{(double(vertex.position[0]) + origin.x) * earthRadiusMetres,
        (double(vertex.position[1]) + origin.y) * earthRadiusMetres,
        (double(vertex.position[2]) + origin.z) * earthRadiusMetres};
    if (totalVertices == 0) {
        boundsMin = p;
        boundsMax = p;
    }
    grow(boundsMin, boundsMax, p);
    if (chunks.empty() || startChunk || chunks.back().vertexCount >= maxChunkVertices) {
        chunks.push_back(Chunk{totalVertices, 0});
        chunkMin.push_back(p);
        chunkMax.push_back(p);
    }
    grow(chunkMin.back(), chunkMax.back(), p);
    ++chunks.back().vertexCount;
    ++totalVertices;
    maxExtent = std::max(maxExtent, screenExtent(vertex));
}

void VectorDrawChunks::addCapsule(const std::array<Vertex, 6>& corners, const Vec3& origin, bool opensPageRow)
{
    // A capsule that fits adds only its two endpoints to the box.
    if (opensPageRow || chunks.empty() || chunks.back().vertexCount >= maxChunkVertices
        || maxChunkVertices - chunks.back().vertexCount >= 6) {
        addVertex(corners[0], origin, opensPageRow);
        addVertex(corners[2], origin, false);
        chunks.back().vertexCount += 4;
        totalVertices += 4;
        return;
    }
    for (const Vertex& corner : corners) {
        addVertex(corner, origin, false);
    }
}

void VectorDrawChunks::buildIndex()
{
    std::vector<Geometry3D> elements;
    elements.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Point& min = chunkMin[i];
        const Point& max = chunkMax[i];
        Geometry3D element;
        element.positions.push_back(Vec3d{min[0], min[1], min[2]});
        if (min == max) {
            element.kind = Geometry3DKind::Point;
        } else {
            // Two distinct corners: the polyline's bounds are the chunk box.
            element.kind = Geometry3DKind::Polyline;
            element.positions.push_back(Vec3d{max[0], max[1], max[2]});
        }
        elements.push_back(std::move(element));
    }
    index = std::make_unique<Geometry3DIndex>(std::move(elements), std::function<void()>{});
}

double VectorDrawChunks::cullMargin(double distance, float size1, float size2, double devicePixelRatio,
    int imageHeight, double extent)
{
    const double widest = std::max(double(size1), double(size2));
    return std::tan(std::numbers::pi / 8.0) * 2.0 * distance * (widest * devicePixelRatio * 0.5 + 1.0) * extent
        / double(std::max(1, imageHeight))
        + 2.0;
}

std::vector<std::uint64_t> VectorDrawChunks::visibleChunks(const std::array<Plane, 6>& planes, const Vec3& camera,
    float size1, float size2, double devicePixelRatio, int imageHeight) const
{
    if (!index) {
        std::vector<std::uint64_t> all(chunks.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        return all;
    }
    std::vector<Geometry3DIndex::Plane> scaled(planes.begin(), planes.end());
    for (Geometry3DIndex::Plane& plane : scaled) {
        plane[3] *= earthRadiusMetres;
    }
    const Point eye{camera.x * earthRadiusMetres, camera.y * earthRadiusMetres, camera.z * earthRadiusMetres};
    Point far{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        far[axis] = std::max(std::abs(boundsMax[axis] - eye[axis]), std::abs(boundsMin[axis] - eye[axis]));
    }
    const double distance = std::hypot(far[0], far[1], far[2]);
    const double margin = cullMargin(distance, size1, size2, devicePixelRatio, imageHeight, maxExtent);
    return index->frustumCandidates(scaled, margin, {}).geometryIndices;
}

bool VectorDrawChunks::meshesEquivalent(const Mesh& a, const Mesh& b)
{
    if (!a.spatialChunk || !b.spatialChunk) {
        return false;
    }
    if (&a != &b && (a.meshKey.isEmpty() || a.meshKey != b.meshKey)) {
        return false;
    }
    if (a.groupKey != b.groupKey || a.parentKey != b.parentKey || a.origin.x != b.origin.x
        || a.origin.y != b.origin.y || a.origin.z != b.origin.z || a.style.lineWidth != b.style.lineWidth
        || a.style.pointSize != b.style.pointSize || a.style.opacity != b.style.opacity
        || a.primaryVertexCount != b.primaryVertexCount || a.secondaryVertexCount != b.secondaryVertexCount) {
        return false;
    }
    // Same storage: the same blocks at the same places. Shared blocks are
    // never written, so equal views are equal vertices.
    const auto& ca = a.vertices.chunks;
    const auto& cb = b.vertices.chunks;
    if (a.vertices.vertexCount != b.vertices.vertexCount || ca.size() != cb.size()) {
        return false;
    }
    for (qsizetype i = 0; i < ca.size(); ++i) {
        if (ca[i].block != cb[i].block || ca[i].firstVertex != cb[i].firstVertex
            || ca[i].blockOffset != cb[i].blockOffset || ca[i].vertexCount != cb[i].vertexCount) {
            return false;
        }
    }
    // The same record-range list: one shared list, not an equal copy.
    if (a.features.size() != b.features.size()
        || (!a.features.isEmpty() && a.features.constData() != b.features.constData())) {
        return false;
    }
    return a.labelRecords.empty() && b.labelRecords.empty() && a.labelImages.empty() && b.labelImages.empty();
}

} // namespace Vantrel3D::GlobeRuntime
