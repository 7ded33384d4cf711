#include "globe/tiles/QuantizedGlobeMesh.h"

#include "globe/tiles/GlobeImageryReader.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/SceneReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {

namespace {

using Point = std::array<double, 3>;

constexpr float kTerrainRed = 0.72f;
constexpr float kTerrainGreen = 0.58f;
constexpr float kTerrainBlue = 0.32f;
constexpr std::size_t kCancelStride = 1024;

void checkCancelled(const std::atomic<bool>& cancelled)
{
    if (cancelled.load(std::memory_order_relaxed))
        throw std::runtime_error("Quantized-mesh decode cancelled");
}

// The sphere mapping of a position already known to be valid WGS84.
Point sphereFromGeodetic(double longitude, double latitude, double height)
{
    const double r = 1.0 + height / kDisplaySphereRadius;
    if (!(r > 0.0))
        throw std::runtime_error("Height lies at or below the display sphere centre.");
    constexpr double toRadians = 3.14159265358979323846 / 180.0;
    const double lambda = longitude * toRadians;
    const double phi = latitude * toRadians;
    return {std::cos(phi) * std::cos(lambda) * r, std::cos(phi) * std::sin(lambda) * r, std::sin(phi) * r};
}

double length(const Point& p)
{
    return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
}

Point radial(const Point& p)
{
    const double l = length(p);
    if (l == 0.0)
        return {0.0, 0.0, 0.0};
    return {p[0] / l, p[1] / l, p[2] / l};
}

Point faceNormal(const Point& p0, const Point& p1, const Point& p2, const Point& fallback)
{
    const Point a{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const Point b{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const Point n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double l = length(n);
    if (l < 1e-20)
        return radial(fallback);
    return {n[0] / l, n[1] / l, n[2] / l};
}

GlobeVectorVertex terrainVertex(const Point& p, const Point& origin, const Point& normal, double height, double u,
                                double v)
{
    GlobeVectorVertex out;
    out.px = static_cast<float>(p[0] - origin[0]);
    out.py = static_cast<float>(p[1] - origin[1]);
    out.pz = static_cast<float>(p[2] - origin[2]);
    out.r = kTerrainRed;
    out.g = kTerrainGreen;
    out.b = kTerrainBlue;
    out.nx = static_cast<float>(normal[0]);
    out.ny = static_cast<float>(normal[1]);
    out.nz = static_cast<float>(normal[2]);
    out.height = static_cast<float>(height);
    out.u = static_cast<float>(u);
    out.v = static_cast<float>(v);
    return out;
}

// Six vertices per border segment, saturating at max so that a huge edge
// list cannot wrap the budget arithmetic.
std::uint64_t skirtVertexCount(const QuantizedMesh& tileMesh)
{
    constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    for (const std::vector<std::uint32_t>& edge : tileMesh.edges) {
        if (edge.size() < 2)
            continue;
        const std::uint64_t segments = edge.size() - 1;
        if (segments > saturated / 6 || total > saturated - segments * 6)
            return saturated;
        total += segments * 6;
    }
    return total;
}

} // namespace

std::array<double, 3> displaySpherePoint(double longitude, double latitude, double height)
{
    (void)SceneReference::geodeticToEcef(Geodetic{longitude, latitude, height});
    return sphereFromGeodetic(longitude, latitude, height);
}

void appendQuantizedGlobe(GlobeVectorMesh& mesh, const QuantizedMesh& tileMesh, QuantizedMeshGeodeticTile tile,
                          const HeightReference& reference, const std::atomic<bool>& cancelled,
                          std::uint64_t vertexBudget, double skirtDepth)
{
    if (!std::isfinite(skirtDepth) || skirtDepth < 0.0 || skirtDepth > 100000.0)
        throw std::runtime_error("Invalid terrain skirt depth");

    const bool skirts = skirtDepth > 0.0;
    const std::uint64_t skirtVertices = skirts ? skirtVertexCount(tileMesh) : 0;
    const std::uint64_t indexCount = tileMesh.indices.size();
    if (skirtVertices > vertexBudget || indexCount > vertexBudget - skirtVertices)
        throw std::runtime_error("Terrain skirts exceed vertex budget");
    if (mesh.vertices.size() > vertexBudget - indexCount - skirtVertices)
        throw std::runtime_error("Globe terrain vertex budget exceeded");

    const std::vector<Vec3d> ecef = quantizedMeshEcef(tileMesh, tile, reference, cancelled);
    const std::size_t vertexCount = ecef.size();
    std::vector<Point> points(vertexCount);
    std::vector<Geodetic> geodetic(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        if (i % kCancelStride == 0)
            checkCancelled(cancelled);
        geodetic[i] = SceneReference::ecefToGeodetic(ecef[i]);
        points[i] = sphereFromGeodetic(geodetic[i].longitude, geodetic[i].latitude, geodetic[i].height);
    }

    if (mesh.vertices.empty() && vertexCount > 0)
        mesh.origin = points.front();
    const Point origin = mesh.origin;
    const std::vector<QuantizedMeshVertex>& quantized = tileMesh.vertices;
    const auto uOf = [&](std::uint32_t i) { return quantized[i].u / 32767.0; };
    const auto vOf = [&](std::uint32_t i) { return 1.0 - quantized[i].v / 32767.0; };

    mesh.vertices.reserve(mesh.vertices.size() + indexCount + skirtVertices);
    for (std::size_t t = 0; t < indexCount; t += 3) {
        if (t % kCancelStride == 0)
            checkCancelled(cancelled);
        if (t + 2 >= indexCount)
            throw std::runtime_error("Incomplete terrain triangle");
        const std::uint32_t i0 = tileMesh.indices[t];
        const std::uint32_t i1 = tileMesh.indices[t + 1];
        const std::uint32_t i2 = tileMesh.indices[t + 2];
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            throw std::runtime_error("Terrain vertex index out of range");
        const Point normal = faceNormal(points[i0], points[i1], points[i2], points[i0]);
        for (const std::uint32_t i : {i0, i1, i2})
            mesh.vertices.push_back(terrainVertex(points[i], origin, normal, geodetic[i].height, uOf(i), vOf(i)));
    }

    if (skirts) {
        for (std::size_t side = 0; side < tileMesh.edges.size(); ++side) {
            std::vector<std::uint32_t> edge = tileMesh.edges[side];
            for (const std::uint32_t i : edge) {
                if (i >= vertexCount)
                    throw std::runtime_error("Invalid skirt edge index");
            }
            // Walk the border once around: west southwards, south eastwards,
            // east northwards, north westwards.
            std::stable_sort(edge.begin(), edge.end(), [&](std::uint32_t a, std::uint32_t b) {
                switch (side) {
                case 0: return quantized[a].v > quantized[b].v;
                case 1: return quantized[a].u < quantized[b].u;
                case 2: return quantized[a].v < quantized[b].v;
                default: return quantized[a].u > quantized[b].u;
                }
            });
            for (std::size_t k = 0; k + 1 < edge.size(); ++k) {
                checkCancelled(cancelled);
                const std::uint32_t a = edge[k];
                const std::uint32_t b = edge[k + 1];
                const Point& topA = points[a];
                const Point& topB = points[b];
                const double bottomHeightA = geodetic[a].height - skirtDepth;
                const double bottomHeightB = geodetic[b].height - skirtDepth;
                const Point bottomA = displaySpherePoint(geodetic[a].longitude, geodetic[a].latitude, bottomHeightA);
                const Point bottomB = displaySpherePoint(geodetic[b].longitude, geodetic[b].latitude, bottomHeightB);
                const Point first = faceNormal(topA, bottomA, topB, topA);
                const Point second = faceNormal(topB, bottomA, bottomB, topA);
                mesh.vertices.push_back(terrainVertex(topA, origin, first, geodetic[a].height, uOf(a), vOf(a)));
                mesh.vertices.push_back(terrainVertex(bottomA, origin, first, bottomHeightA, uOf(a), vOf(a)));
                mesh.vertices.push_back(terrainVertex(topB, origin, first, geodetic[b].height, uOf(b), vOf(b)));
                mesh.vertices.push_back(terrainVertex(topB, origin, second, geodetic[b].height, uOf(b), vOf(b)));
                mesh.vertices.push_back(terrainVertex(bottomA, origin, second, bottomHeightA, uOf(a), vOf(a)));
                mesh.vertices.push_back(terrainVertex(bottomB, origin, second, bottomHeightB, uOf(b), vOf(b)));
            }
        }
    }
    checkCancelled(cancelled);
}

QuantizedImageryFunction quantizedRasterImagery(const QString& path)
{
    return [path](QuantizedMeshGeodeticTile tile, const std::atomic<bool>& cancelled) {
        const std::array<double, 4> bounds = tile.bounds();
        const ::DecodedTile image = readGlobeImagery(path, ::TileKey{0, 0, 0}, cancelled, &bounds);
        checkCancelled(cancelled);
        constexpr int side = 256;
        constexpr std::size_t bytes = std::size_t(side) * side * 4;
        if (image.bytes.size() != bytes)
            throw std::runtime_error("Incomplete terrain orthophoto");
        QImage result(side, side, QImage::Format_RGBA8888);
        if (result.isNull())
            throw std::runtime_error("Incomplete terrain orthophoto");
        for (int row = 0; row < side; ++row)
            std::memcpy(result.scanLine(row), image.bytes.data() + std::size_t(row) * side * 4, side * 4);
        return result;
    };
}

} // namespace Vantrel3D
