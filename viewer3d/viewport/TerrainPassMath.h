#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/FeatureDrawRange.h"

#include <QColor>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// Level-of-detail blend of a node with screen metric `metric` under the
// threshold: 0 refines, 1 draws coarse, in between morphs (smoothstep).
VANTREL_VIEWER3D_EXPORT float lodBlendFactor(float threshold, double metric);

// Alpha of the current detail tile set: a negative blend fades in over
// 250 ms after a swap, otherwise the blend clamped to [0, 1]; 1 without an
// outgoing set.
VANTREL_VIEWER3D_EXPORT float overlayFadeFactor(float blend, bool outgoingSet, double elapsedMs);

// Shader detail mode of an overlay tile: 1 for a plain tile; for a mip
// pyramid 2 (automatic level) or the fixed level (at most 13) plus 3.
VANTREL_VIEWER3D_EXPORT float overlayDetailMode(bool pyramid, int fixedLevel);

struct TerrainMesh;
struct TerrainVertex;

// Texture coordinates of the terrain as planes over render x and z:
// u = a x + b z + c, v = d x + e z + f.
struct TerrainUvPlane {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    double e = 0.0;
    double f = 0.0;
    bool valid = false;
};

// The plane through three vertices; invalid when they are (nearly) collinear
// in x and z.
VANTREL_VIEWER3D_EXPORT TerrainUvPlane terrainUvPlane(const TerrainVertex& p0, const TerrainVertex& p1,
                                                      const TerrainVertex& p2);
// The plane of a mesh with more than 2 terrain vertices, from the first three
// records of its first vertex array holding three (retained terrain copy,
// level-of-detail vertices, the main array last).
VANTREL_VIEWER3D_EXPORT TerrainUvPlane terrainUvPlane(const TerrainMesh& mesh);

// One contiguous draw of roads or buildings.
struct VectorRun {
    VectorRun() = default;
    VectorRun(std::uint64_t runFirst, std::uint64_t runCount, const QColor& runColour = QColor())
        : first(runFirst), count(runCount), colour(runColour)
    {
    }
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    // The theme colour of the run; invalid for source colours.
    QColor colour;
    bool operator==(const VectorRun& other) const { return first == other.first && count == other.count; }
};

// What decides the road and building runs of a frame. Roads are
// [roadStart, roadStart + roadCount), buildings follow them.
struct VectorRunInput {
    std::uint64_t roadStart = 0;
    std::uint64_t roadCount = 0;
    std::uint64_t buildingCount = 0;
    bool roadsVisible = true;
    bool buildingsVisible = true;
    const std::vector<FeatureDrawRange>* ranges = nullptr;
    // Per range, 1 passes; empty: everything passes.
    const std::vector<std::uint8_t>* filterMask = nullptr;
    // Theme colour of a feature; empty or invalid colours match each other.
    std::function<QColor(const QString&)> colourOf;
    bool hasColours = false;
    // Culling on and a box test per range (true: outside, skipped).
    bool culling = false;
    std::function<bool(std::size_t)> outside;
};

// The runs, merging ranges that follow each other in one layer with equal
// theme colours; vertices of culled ranges are added to `culledVertices`.
VANTREL_VIEWER3D_EXPORT std::vector<VectorRun> vectorRuns(const VectorRunInput& input, std::uint64_t& culledVertices);

} // namespace Vantrel3D
