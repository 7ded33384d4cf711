#pragma once

// One terrain analysis of a globe (line of sight, viewshed or slope at a
// point), planned from unit-sphere directions and advanced in bounded steps
// over heights the globe supplies. A value: a new plan replaces the record.

#include "globe/tiles/Vec3.h"
#include "globe/interop/AnalysisSettings.h"
#include "globe/renderer/RuntimeOptions.h"
#include "viewer3d/geometry/LineOfSight.h"
#include "viewer3d/geometry/TerrainHeightSampler.h"
#include "viewer3d/geometry/TerrainSlope.h"
#include "viewer3d/geometry/Viewshed.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {
class SceneReference;
}

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT GlobeTerrainAnalysis {
public:
    // Terrain height in metres under a unit direction; false when none.
    using HeightFunction = std::function<bool(const Vec3& direction, double& heightMetres)>;

    static constexpr int kLineOfSight = 0;
    static constexpr int kViewshed = 1;
    static constexpr int kSlope = 2;

    // Failures end in `error`, never in the call.
    void plan(int kind, std::vector<Vec3> analysisPoints, const AnalysisSettings& settings, HeightFunction heights);
    // At most `budget` kernel samples or viewshed steps.
    void advance(std::uint64_t budget);
    bool running() const;
    // The picture of the analysis on the globe, or null without points.
    std::shared_ptr<GlobeVectorMesh> overlay() const;

    std::optional<Vantrel3D::LineOfSight> lineOfSight;
    std::optional<Vantrel3D::Viewshed> viewshed;
    std::optional<Vantrel3D::TerrainSlope> slope;
    QString error;
    HeightFunction height;
    std::vector<Vec3> points;
    std::shared_ptr<Vantrel3D::SceneReference> reference;

private:
    Vantrel3D::TerrainHeightSampler provider() const;
};

// True once the sight line has taken its last sample.
VANTREL_GLOBE_EXPORT bool sightLineFinished(const Vantrel3D::LineOfSight& line);

} // namespace Vantrel3D::GlobeRuntime
