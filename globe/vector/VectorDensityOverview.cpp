#include "globe/vector/VectorDensityOverview.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "globe/vector/BudgetAdmission.h"
#include "globe/vector/GeographicDensityGrid.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorPageMerge.h"
#include "globe/vector/VectorSelectionStages.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <cmath>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint32_t densityLevel = 16;
constexpr std::uint64_t densityCapacity = 4096;

// The marker mesh of a finished density result and the fields every density
// answer shares.
void setDensityResult(VectorSelectionContext& context, const VectorDensitySummary& summary)
{
    VectorImportResult& result = context.result;
    result.densityGrid = summary.grid;
    result.recordCount = summary.representedRecords;
    result.recordsWithoutExtent = summary.recordsWithoutExtent;
    result.allAttributes = false;
    result.renderToleranceMetres = context.settings.value(QStringLiteral("renderToleranceMetres")).toDouble();
    result.mesh = vectorDensityMesh(
        *summary.grid, vectorOverviewCentre(context.settings.value(QStringLiteral("overviewBounds")).toArray()));
    result.baseMesh = result.mesh;
}

} // namespace

VectorDensitySummary countVectorDensity(const Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource& source,
    const std::vector<int>& ids, const Vantrel::Core::CoordinateSystems::CoordinateTransformer* toWgs84,
    const std::atomic<bool>& cancel)
{
    VectorDensitySummary summary;
    summary.grid = std::make_shared<GeographicDensityGrid>(densityLevel, densityCapacity, sharedCpuRootAdmission);
    for (const int id : ids) {
        throwIfSelectionCancelled(cancel);
        const auto extent = source.recordExtent(id);
        if (extent.isEmpty()) {
            ++summary.recordsWithoutExtent;
            continue;
        }
        Vantrel::Core::Shapes::GisShapePoint centre = extent.center();
        bool added = false;
        try {
            if (toWgs84 != nullptr) {
                centre = toWgs84->transform(centre);
            }
            added = summary.grid->add(centre.x(), centre.y(), 1);
        } catch (const std::runtime_error&) {
            added = false; // a centre that does not transform is as unusable as one outside the grid
        }
        if (!added) {
            throw std::runtime_error("Invalid density representative coordinate.");
        }
        ++summary.representedRecords;
    }
    return summary;
}

Vec3 vectorOverviewCentre(const QJsonArray& bounds)
{
    const double west = bounds.at(0).toDouble();
    const double east = bounds.at(2).toDouble();
    // Bounds across the antimeridian put their centre past 180 degrees, where
    // the same direction has a wrapped longitude.
    return unitVector(std::remainder((west + east) / 2.0, 360.0), (bounds.at(1).toDouble() + bounds.at(3).toDouble()) / 2.0);
}

bool answerFromDensityCache(VectorSelectionContext& context)
{
    VectorSourceSession::State& state = *context.session->state;
    const auto summary = state.densitySummaries.get(
        vectorOverviewBoundsKey(context.settings.value(QStringLiteral("overviewBounds")).toArray()));
    if (!summary) {
        return false;
    }
    throwIfSelectionCancelled(context.cancel);
    setDensityResult(context, *summary);
    context.result.totalRecords = summary->totalRecords;
    context.result.nextOffset = summary->totalRecords;
    return true;
}

void buildDensityOverview(VectorSelectionContext& context, const std::vector<int>& ids)
{
    const bool wgs84 = context.result.epsgCode == 4326;
    const VectorDensitySummary summary = countVectorDensity(
        *context.session->state->featureSource, ids, wgs84 ? nullptr : &context.toWgs84, context.cancel);
    setDensityResult(context, summary);
}

} // namespace Vantrel3D::GlobeRuntime
