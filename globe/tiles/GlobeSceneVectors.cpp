#include "globe/tiles/GlobeSceneVectors.h"

#include "globe/tiles/QuantizedGlobeMesh.h"
#include "globe/tiles/SceneVertexLookup.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/interop/SceneVectorSnapshot.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

using Point = std::array<double, 3>;

constexpr std::size_t kNoDrawRecord = std::numeric_limits<std::size_t>::max();

// Index of the draw record holding vertex `index`, or kNoDrawRecord. The
// records are ordered by first vertex.
std::size_t drawRecordOf(const std::vector<FeatureDrawRange>& ranges, std::uint64_t index)
{
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), index,
                                        [](std::uint64_t v, const FeatureDrawRange& range) {
                                            return v < range.firstVertex;
                                        });
    if (after == ranges.begin())
        return kNoDrawRecord;
    const auto candidate = after - 1;
    if (index - candidate->firstVertex >= candidate->vertexCount)
        return kNoDrawRecord;
    return std::size_t(candidate - ranges.begin());
}

Point sceneSpherePoint(const SceneReference& reference, const TerrainVertex& vertex)
{
    const Vec3d render{vertex.position[0], vertex.position[1], vertex.position[2]};
    const Geodetic geodetic = reference.fromEnu(reference.fromRender(render, 1.0));
    return displaySpherePoint(geodetic.longitude, geodetic.latitude, geodetic.height);
}

Point unitCross(const Point& p0, const Point& p1, const Point& p2)
{
    const Point a{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const Point b{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const Point n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(l > 0.0))
        return {0.0, 0.0, 0.0};
    return {n[0] / l, n[1] / l, n[2] / l};
}

} // namespace

std::shared_ptr<const GlobeVectorMesh> globeVectors(const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter)
{
    if (!mesh.reference || mesh.reference->terrainHeight.datum == HeightDatum::Unknown)
        throw std::runtime_error("Globe vectors require a known scene datum");
    const SceneReference& reference = *mesh.reference;

    const std::uint64_t roads = mesh.roadVertexCount;
    const std::uint64_t count = roads + mesh.buildingVertexCount;
    if (count > kGlobeSceneVectorVertexLimit || roads % 3 != 0 || mesh.buildingVertexCount % 3 != 0)
        throw std::runtime_error("Globe vector geometry exceeds 128 MiB or has incomplete triangles");

    const SceneVertexLookup source(mesh);
    const std::uint64_t first = mesh.firstVectorVertex;
    if (count != 0 && !source.retainedCurrent() && mesh.vertices.size() < first + count)
        throw std::runtime_error("Vector source is unavailable; reload the scene");
    const std::vector<FeatureDrawRange>& ranges = mesh.featureRanges;
    if (!filter.empty() && filter.size() != ranges.size())
        throw std::runtime_error("Stale feature filter");

    auto result = std::make_shared<GlobeVectorMesh>();
    result->vertices.reserve(std::size_t(count));
    const Point origin =
        displaySpherePoint(reference.origin.longitude, reference.origin.latitude, reference.origin.height);
    result->origin = origin;

    std::size_t lastRecord = kNoDrawRecord;
    for (std::uint64_t t = 0; t < count; t += 3) {
        const std::uint64_t v = first + t;
        const std::size_t record = drawRecordOf(ranges, v);
        if (record != kNoDrawRecord && !filter.empty() && filter[record] == 0)
            continue;

        const TerrainVertex* corners[3];
        Point points[3];
        double heights[3];
        for (int k = 0; k < 3; ++k) {
            corners[k] = source.find(v + std::uint64_t(k));
            if (!corners[k])
                throw std::runtime_error("Missing vector vertex");
            points[k] = sceneSpherePoint(reference, *corners[k]);
            const double length =
                std::sqrt(points[k][0] * points[k][0] + points[k][1] * points[k][1] + points[k][2] * points[k][2]);
            if (!std::isfinite(length) || !(length > 0.0))
                throw std::runtime_error("Invalid GlobeHttp display coordinate.");
            heights[k] = (length - 1.0) * kDisplaySphereRadius;
        }
        const Point normal = unitCross(points[0], points[1], points[2]);

        if (record != kNoDrawRecord && record != lastRecord) {
            GlobeMeshFeature feature;
            feature.firstVertex = std::uint32_t(result->vertices.size());
            feature.layerName = ranges[record].layer;
            feature.featureId = ranges[record].featureId;
            result->features.push_back(std::move(feature));
        }
        lastRecord = record;

        for (int k = 0; k < 3; ++k) {
            GlobeVectorVertex out;
            out.px = float(points[k][0] - origin[0]);
            out.py = float(points[k][1] - origin[1]);
            out.pz = float(points[k][2] - origin[2]);
            out.r = corners[k]->baseColor[0];
            out.g = corners[k]->baseColor[1];
            out.b = corners[k]->baseColor[2];
            out.nx = float(normal[0]);
            out.ny = float(normal[1]);
            out.nz = float(normal[2]);
            out.height = float(heights[k]);
            result->vertices.push_back(out);
        }
        if (record != kNoDrawRecord)
            result->features.back().vertexCount += 3;
        if (t < roads)
            result->roadVertexCount += 3;
        else
            result->buildingVertexCount += 3;
    }
    return result;
}

std::shared_ptr<const GlobeVectorMesh> globeVectors(const SceneVectorSnapshot& snapshot)
{
    return globeVectors(SceneVectorSnapshotAccess::mesh(snapshot), SceneVectorSnapshotAccess::filter(snapshot));
}

} // namespace Vantrel3D
