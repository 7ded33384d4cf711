// Morph triangles: the fine surface of a node cut along its coarse fan, so that
// the viewport can blend every corner between the two heights.
#include "viewer3d/scene/TerrainLodHierarchy.h"

#include "viewer3d/scene/TerrainCpuReservation.h"
#include "viewer3d/scene/TerrainLodNode.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Vantrel3D {

namespace {

// One coarse triangle with its horizontal box and turning sense; the working
// copies are counted as 240 bytes each.
struct MorphCoarseTriangle {
    TerrainVertex corners[3];
    float minX;
    float maxX;
    float minZ;
    float maxZ;
    double orientation;
};
static_assert(sizeof(MorphCoarseTriangle) == 240);

struct MorphPoint {
    double x;
    double z;
};

struct MorphSample {
    double height;
    double u;
    double v;
};

struct MorphSourceRange {
    const std::vector<TerrainVertex>* array = nullptr;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// A triangle's plane over x-z, its edges taken once for all the points
// interpolated on it.
struct MorphPlane {
    double x0;
    double z0;
    double e1x;
    double e1z;
    double e2x;
    double e2z;
    double det;
    // Height, u and v: the first corner's value and the two edges' steps.
    double base[3];
    double step1[3];
    double step2[3];
};

MorphPlane morphPlane(const TerrainVertex* t)
{
    MorphPlane plane;
    plane.x0 = t[0].position[0];
    plane.z0 = t[0].position[2];
    plane.e1x = double(t[1].position[0]) - plane.x0;
    plane.e1z = double(t[1].position[2]) - plane.z0;
    plane.e2x = double(t[2].position[0]) - plane.x0;
    plane.e2z = double(t[2].position[2]) - plane.z0;
    plane.det = plane.e1x * plane.e2z - plane.e2x * plane.e1z;
    const float values[3][3] = {{t[0].position[1], t[1].position[1], t[2].position[1]},
                                {t[0].texcoord[0], t[1].texcoord[0], t[2].texcoord[0]},
                                {t[0].texcoord[1], t[1].texcoord[1], t[2].texcoord[1]}};
    for (int i = 0; i < 3; ++i) {
        plane.base[i] = values[i][0];
        plane.step1[i] = double(values[i][1]) - values[i][0];
        plane.step2[i] = double(values[i][2]) - values[i][0];
    }
    return plane;
}

// Height and texture coordinates of the triangle's plane at (x, z).
MorphSample interpolateMorph(const MorphPlane& plane, const MorphPoint& p)
{
    const double px = p.x - plane.x0;
    const double pz = p.z - plane.z0;
    const double l1 = (px * plane.e2z - plane.e2x * pz) / plane.det;
    const double l2 = (plane.e1x * pz - px * plane.e1z) / plane.det;
    const auto lerp = [&](int i) { return plane.base[i] + l1 * plane.step1[i] + l2 * plane.step2[i]; };
    return {lerp(0), lerp(1), lerp(2)};
}

double morphEdge(const TerrainVertex& a, const TerrainVertex& b, const MorphPoint& p)
{
    return (p.z - a.position[2]) * (double(b.position[0]) - a.position[0]) -
           (double(b.position[2]) - a.position[2]) * (p.x - a.position[0]);
}

// Sutherland-Hodgman: the footprint of a triangle clipped by the three edges
// of a coarse triangle. A triangle cut by three half-planes has at most six
// corners.
int clipMorphFootprint(const std::array<MorphPoint, 3>& footprint, const MorphCoarseTriangle& coarse,
                       std::array<MorphPoint, 9>& out)
{
    std::array<MorphPoint, 9> polygon;
    int count = 3;
    std::copy(footprint.begin(), footprint.end(), polygon.begin());
    for (int edge = 0; edge < 3 && count > 0; ++edge) {
        const TerrainVertex& a = coarse.corners[edge];
        const TerrainVertex& b = coarse.corners[(edge + 1) % 3];
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const MorphPoint& current = polygon[std::size_t(i)];
            const MorphPoint& next = polygon[std::size_t((i + 1) % count)];
            const double ec = coarse.orientation * morphEdge(a, b, current);
            const double en = coarse.orientation * morphEdge(a, b, next);
            const bool currentInside = ec >= 0.0;
            const bool nextInside = en >= 0.0;
            if (currentInside != nextInside && kept < 9) {
                const double f = ec / (ec - en);
                out[std::size_t(kept++)] = {current.x + f * (next.x - current.x),
                                            current.z + f * (next.z - current.z)};
            }
            if (nextInside && kept < 9)
                out[std::size_t(kept++)] = next;
        }
        std::copy(out.begin(), out.begin() + kept, polygon.begin());
        count = kept;
    }
    std::copy(polygon.begin(), polygon.begin() + count, out.begin());
    return count;
}

} // namespace

void buildTerrainLodMorph(TerrainMesh& mesh, TerrainLodNode& node, const std::function<void()>& progress)
{
    if (progress)
        progress();
    if (node.coarseCount == 0)
        return;
    if (std::uint64_t(node.coarseFirst) + node.coarseCount > mesh.lodVertices.size())
        return;

    std::array<MorphSourceRange, 4> ranges;
    std::uint64_t sourceCount = 0;
    float childError = 0.0f;
    if (!node.hasChildren) {
        ranges[0] = {&mesh.vertices, node.firstVertex, node.vertexCount};
        if (std::uint64_t(node.firstVertex) + node.vertexCount > mesh.vertices.size())
            return;
        sourceCount = node.vertexCount;
    } else {
        for (int slot = 0; slot < 4; ++slot) {
            const std::int32_t index = node.children[slot];
            if (index < 0)
                continue;
            if (std::uint64_t(index) >= mesh.lodNodes.size())
                return;
            const TerrainLodNode& child = mesh.lodNodes[std::size_t(index)];
            if (child.coarseCount == 0 || child.morphCount == 0)
                return;
            if (std::uint64_t(child.coarseFirst) + child.coarseCount > mesh.lodVertices.size())
                return;
            ranges[std::size_t(slot)] = {&mesh.lodVertices, child.coarseFirst, child.coarseCount};
            sourceCount += child.coarseCount;
            childError = std::max(childError, child.geometricError);
        }
    }

    const std::uint64_t coarseTriangles = node.coarseCount / 3;
    // The source vertices stay counted: the budget decisions, and with them
    // the hierarchy, do not depend on how the morph reads its source.
    TerrainCpuReservation reservation(mesh, coarseTriangles * sizeof(MorphCoarseTriangle) +
                                                sourceCount * sizeof(TerrainVertex));
    if (!reservation.granted())
        return;

    std::vector<MorphCoarseTriangle> coarse;
    coarse.reserve(coarseTriangles);
    for (std::uint64_t k = 0; k < coarseTriangles; ++k) {
        MorphCoarseTriangle triangle;
        const TerrainVertex* corners = mesh.lodVertices.data() + node.coarseFirst + 3 * k;
        std::copy(corners, corners + 3, triangle.corners);
        triangle.minX = std::min({corners[0].position[0], corners[1].position[0], corners[2].position[0]});
        triangle.maxX = std::max({corners[0].position[0], corners[1].position[0], corners[2].position[0]});
        triangle.minZ = std::min({corners[0].position[2], corners[1].position[2], corners[2].position[2]});
        triangle.maxZ = std::max({corners[0].position[2], corners[1].position[2], corners[2].position[2]});
        const MorphPoint third{corners[2].position[0], corners[2].position[2]};
        triangle.orientation = morphEdge(corners[0], corners[1], third) > 0.0 ? 1.0 : -1.0;
        coarse.push_back(triangle);
    }

    const std::uint64_t morphFirst = mesh.lodVertices.size();
    double deviation = 0.0;
    bool stopped = false;
    // The source ranges one after the other; both surfaces may live in
    // lodVertices, which grows below, so each triangle is copied out first.
    std::size_t rangeIndex = 0;
    std::uint64_t rangeOffset = 0;
    const auto nextSourceVertex = [&ranges, &rangeIndex, &rangeOffset]() {
        while (!ranges[rangeIndex].array || rangeOffset == ranges[rangeIndex].count) {
            ++rangeIndex;
            rangeOffset = 0;
        }
        const MorphSourceRange& range = ranges[rangeIndex];
        return (*range.array)[std::size_t(range.first + rangeOffset++)];
    };
    const std::uint64_t sourceTriangles = sourceCount / 3;
    for (std::uint64_t k = 0; k < sourceTriangles && !stopped; ++k) {
        if (k % 64 == 0 && progress)
            progress();
        const TerrainVertex s[3] = {nextSourceVertex(), nextSourceVertex(), nextSourceVertex()};
        const MorphPlane finePlane = morphPlane(s);
        const std::array<MorphPoint, 3> footprint = {MorphPoint{s[0].position[0], s[0].position[2]},
                                                     MorphPoint{s[1].position[0], s[1].position[2]},
                                                     MorphPoint{s[2].position[0], s[2].position[2]}};
        const double area = morphEdge(s[0], s[1], footprint[2]);
        if (!std::isfinite(area) || std::abs(area) < 1e-20) {
            stopped = true;
            break;
        }
        const float minX = std::min({s[0].position[0], s[1].position[0], s[2].position[0]});
        const float maxX = std::max({s[0].position[0], s[1].position[0], s[2].position[0]});
        const float minZ = std::min({s[0].position[2], s[1].position[2], s[2].position[2]});
        const float maxZ = std::max({s[0].position[2], s[1].position[2], s[2].position[2]});
        for (const MorphCoarseTriangle& f : coarse) {
            if (!(f.minX < maxX && f.maxX > minX && f.minZ < maxZ && f.maxZ > minZ))
                continue;
            std::array<MorphPoint, 9> piece;
            const int corners = clipMorphFootprint(footprint, f, piece);
            const MorphPlane coarsePlane = corners >= 3 ? morphPlane(f.corners) : MorphPlane{};
            for (int i = 1; i + 1 < corners && !stopped; ++i) {
                const MorphPoint fan[3] = {piece[0], piece[std::size_t(i)], piece[std::size_t(i + 1)]};
                const double cross =
                    (fan[1].x - fan[0].x) * (fan[2].z - fan[0].z) - (fan[1].z - fan[0].z) * (fan[2].x - fan[0].x);
                if (std::abs(cross) < 1e-20)
                    continue;
                if (!makeTerrainLodVertexRoom(mesh, 3)) {
                    stopped = true;
                    break;
                }
                for (const MorphPoint& p : fan) {
                    const MorphSample fine = interpolateMorph(finePlane, p);
                    const MorphSample coarseSample = interpolateMorph(coarsePlane, p);
                    TerrainVertex vertex;
                    vertex.position[0] = static_cast<float>(p.x);
                    vertex.position[1] = static_cast<float>(fine.height);
                    vertex.position[2] = static_cast<float>(p.z);
                    std::copy(s[0].normal, s[0].normal + 3, vertex.normal);
                    vertex.texcoord[0] = static_cast<float>(fine.u);
                    vertex.texcoord[1] = static_cast<float>(fine.v);
                    std::copy(s[0].baseColor, s[0].baseColor + 3, vertex.baseColor);
                    vertex.material = s[0].material;
                    vertex.morphHeightUv[0] = static_cast<float>(coarseSample.height);
                    vertex.morphHeightUv[1] = static_cast<float>(coarseSample.u);
                    vertex.morphHeightUv[2] = static_cast<float>(coarseSample.v);
                    std::copy(f.corners[0].normal, f.corners[0].normal + 3, vertex.morphNormal);
                    mesh.lodVertices.push_back(vertex);
                    deviation = std::max(deviation, std::abs(fine.height - coarseSample.height));
                }
            }
            if (stopped)
                break;
        }
    }
    if (stopped) {
        mesh.lodVertices.resize(morphFirst);
        return;
    }
    node.morphFirst = static_cast<std::uint32_t>(morphFirst);
    node.morphCount = static_cast<std::uint32_t>(mesh.lodVertices.size() - morphFirst);
    if (node.morphCount != 0) {
        const float bound = static_cast<float>(double(childError) + deviation);
        const float next = std::nextafter(bound, std::numeric_limits<float>::infinity());
        node.geometricError = static_cast<float>(double(next) + 1e-7);
    }
}

} // namespace Vantrel3D
