#include "viewer3d/viewport/TerrainPassMath.h"

#include "viewer3d/scene/TerrainMesh.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D {

namespace {

float smoothstep01(double t)
{
    const double c = std::clamp(t, 0.0, 1.0);
    return static_cast<float>(c * c * (3.0 - 2.0 * c));
}

} // namespace

float lodBlendFactor(float threshold, double metric)
{
    if (threshold <= 0.0f || !std::isfinite(metric))
        return 0.0f;
    return smoothstep01((double(threshold) - metric) / (double(threshold) / 3.0));
}

float overlayFadeFactor(float blend, bool outgoingSet, double elapsedMs)
{
    if (!outgoingSet)
        return 1.0f;
    if (blend < 0.0f)
        return smoothstep01(elapsedMs / 250.0);
    return std::clamp(blend, 0.0f, 1.0f);
}

float overlayDetailMode(bool pyramid, int fixedLevel)
{
    if (!pyramid)
        return 1.0f;
    if (fixedLevel >= 0)
        return float(std::min(fixedLevel, 13) + 3);
    return 2.0f;
}

TerrainUvPlane terrainUvPlane(const TerrainVertex& p0, const TerrainVertex& p1, const TerrainVertex& p2)
{
    const double x0 = p0.position[0];
    const double z0 = p0.position[2];
    const double dx1 = double(p1.position[0]) - x0;
    const double dz1 = double(p1.position[2]) - z0;
    const double dx2 = double(p2.position[0]) - x0;
    const double dz2 = double(p2.position[2]) - z0;
    const double determinant = dx1 * dz2 - dx2 * dz1;
    TerrainUvPlane plane;
    if (!(std::abs(determinant) > 1e-18))
        return plane;
    const auto solve = [&](int k, double& a, double& b, double& c) {
        const double w0 = p0.texcoord[k];
        const double dw1 = double(p1.texcoord[k]) - w0;
        const double dw2 = double(p2.texcoord[k]) - w0;
        a = (dw1 * dz2 - dw2 * dz1) / determinant;
        b = (dx1 * dw2 - dx2 * dw1) / determinant;
        c = w0 - a * x0 - b * z0;
    };
    solve(0, plane.a, plane.b, plane.c);
    solve(1, plane.d, plane.e, plane.f);
    plane.valid = true;
    return plane;
}

TerrainUvPlane terrainUvPlane(const TerrainMesh& mesh)
{
    const std::size_t terrainCount = mesh.firstVectorVertex != 0 ? mesh.firstVectorVertex : terrainVertexCount(mesh);
    if (terrainCount <= 2)
        return {};
    const std::vector<TerrainVertex>* arrays[3] = {mesh.fallbackVertices.get(), &mesh.lodVertices, &mesh.vertices};
    for (const std::vector<TerrainVertex>* array : arrays) {
        if (array && array->size() >= 3)
            return terrainUvPlane((*array)[0], (*array)[1], (*array)[2]);
    }
    return {};
}

std::vector<VectorRun> vectorRuns(const VectorRunInput& input, std::uint64_t& culledVertices)
{
    std::vector<VectorRun> runs;
    const std::uint64_t buildingStart = input.roadStart + input.roadCount;
    const bool masked = input.filterMask && !input.filterMask->empty();
    if (!input.culling && !masked && !input.hasColours) {
        if (input.roadsVisible && input.roadCount > 0)
            runs.push_back({input.roadStart, input.roadCount});
        if (input.buildingsVisible && input.buildingCount > 0)
            runs.push_back({buildingStart, input.buildingCount});
        return runs;
    }
    if (!input.ranges)
        return runs;
    const std::vector<FeatureDrawRange>& ranges = *input.ranges;
    const auto colourOf = [&input](const FeatureDrawRange& range) {
        return input.hasColours && input.colourOf ? input.colourOf(range.featureId) : QColor();
    };
    VectorRun run;
    QColor runColour;
    bool runIsRoad = false;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const FeatureDrawRange& range = ranges[i];
        const bool road = range.firstVertex < buildingStart;
        if (!(road ? input.roadsVisible : input.buildingsVisible))
            continue;
        if (masked && (i >= input.filterMask->size() || (*input.filterMask)[i] == 0))
            continue;
        if (input.culling && input.outside && input.outside(i)) {
            culledVertices += range.vertexCount;
            continue;
        }
        const QColor colour = colourOf(range);
        if (run.count > 0 && colour == runColour && range.firstVertex == run.first + run.count && road == runIsRoad) {
            run.count += range.vertexCount;
            continue;
        }
        if (run.count > 0)
            runs.push_back(run);
        run = {range.firstVertex, range.vertexCount, colour};
        runColour = colour;
        runIsRoad = road;
    }
    if (run.count > 0)
        runs.push_back(run);
    return runs;
}

} // namespace Vantrel3D
