#include "globe/interop/GlobeTerrainAnalysis.h"

#include "globe/interop/AnalysisInput.h"
#include "viewer3d/geometry/SceneReference.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

// Every viewshed is a 33 x 33 grid, so its cells lie radius / 16 apart.
constexpr std::uint32_t kViewshedWidth = 33;

bool within(double value, double minimum, double maximum)
{
    return std::isfinite(value) && value >= minimum && value <= maximum;
}

} // namespace

bool sightLineFinished(const Vantrel3D::LineOfSight& line)
{
    return line.sampleCount != 0 && line.nextSample >= line.sampleCount;
}

void GlobeTerrainAnalysis::plan(int kind, std::vector<Vec3> analysisPoints, const AnalysisSettings& settings,
                                HeightFunction heights)
{
    *this = GlobeTerrainAnalysis{};
    points = std::move(analysisPoints);
    height = std::move(heights);
    if (points.empty() || (kind == kLineOfSight && points.size() != 2))
        return;
    if (kind != kLineOfSight && kind != kViewshed && kind != kSlope)
        return;
    try {
        if (!within(settings.spacingMetres, 1.0, 1000.0) || !within(settings.observerHeightMetres, 0.0, 10000.0)
            || !within(settings.targetHeightMetres, 0.0, 10000.0) || !std::isfinite(settings.radiusMetres)
            || !(settings.radiusMetres > 0.0) || settings.radiusMetres > 10000.0)
            throw std::runtime_error("Invalid terrain analysis settings.");
        const Vantrel3D::Geodetic origin = geodeticOfDirection(points.front(), 0.0);
        reference = std::make_shared<Vantrel3D::SceneReference>(origin);
        if (kind == kSlope) {
            slope = Vantrel3D::terrainSlopeAt(*reference, origin, settings.spacingMetres, provider());
            return;
        }
        double ground = 0.0;
        if (!height || !height(points.front(), ground))
            throw std::runtime_error("Observer elevation is unavailable. Load terrain and click Recalculate.");
        Vantrel3D::Vec3d observer = reference->toEnu(geodeticOfDirection(points.front(), ground));
        observer.z += settings.observerHeightMetres;
        if (kind == kViewshed) {
            viewshed = Vantrel3D::planViewshed(observer, settings.radiusMetres, kViewshedWidth,
                                               settings.targetHeightMetres, settings.spacingMetres);
            return;
        }
        const double distance = greatCircleMetres(points.front(), points.back());
        if (!(distance >= 1.0 && distance <= 10000.0))
            throw std::runtime_error("Select endpoints between 1 m and 10 km apart.");
        double targetGround = 0.0;
        if (!height(points.back(), targetGround))
            throw std::runtime_error("Target elevation is unavailable. Load terrain and click Recalculate.");
        Vantrel3D::Vec3d target = reference->toEnu(geodeticOfDirection(points.back(), targetGround));
        target.z += settings.targetHeightMetres;
        lineOfSight = Vantrel3D::planLineOfSight(observer, target, settings.spacingMetres);
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
}

void GlobeTerrainAnalysis::advance(std::uint64_t budget)
{
    if (!running())
        return;
    try {
        const Vantrel3D::TerrainHeightSampler sampler = provider();
        if (lineOfSight)
            Vantrel3D::advanceLineOfSight(*lineOfSight, *reference, sampler, budget);
        if (viewshed)
            Vantrel3D::advanceViewshed(*viewshed, *reference, sampler, budget);
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
}

bool GlobeTerrainAnalysis::running() const
{
    if (!error.isEmpty())
        return false;
    if (lineOfSight && (lineOfSight->sampleCount == 0 || lineOfSight->nextSample < lineOfSight->sampleCount))
        return true;
    return viewshed && (viewshed->cells.empty() || viewshed->nextCell != viewshed->cells.size());
}

Vantrel3D::TerrainHeightSampler GlobeTerrainAnalysis::provider() const
{
    // The render frame is a tangent plane: a column through (x, z) meets the
    // terrain at another longitude and latitude than its foot at height 0, so
    // the second pass looks the height up again where the first one landed.
    return [frame = reference, heights = height](float x, float z) -> std::optional<float> {
        const Vantrel3D::Vec3d enu = frame->fromRender({x, 0.0, z}, 1.0);
        Vantrel3D::Geodetic column = frame->fromEnu(enu);
        double up = 0.0;
        for (int pass = 0; pass < 2; ++pass) {
            double ground = 0.0;
            if (!heights || !heights(directionOfGeodetic(column), ground))
                return std::nullopt;
            column.height = ground;
            up = frame->toEnu(column).z;
            column = frame->fromEnu({enu.x, enu.y, up});
        }
        const double y = frame->toRender({enu.x, enu.y, up}, 1.0).y;
        if (!std::isfinite(y))
            return std::nullopt;
        return static_cast<float>(y);
    };
}

} // namespace Vantrel3D::GlobeRuntime
