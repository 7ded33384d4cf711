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
