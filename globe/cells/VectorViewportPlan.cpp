#include "globe/cells/VectorViewportPlan.h"

#include "globe/vector/GeographicQueryCell.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/Vec3Math.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerState.h"
#include "globe/vector/VectorAttributeFields.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {
namespace {

constexpr double radiusMetres = 6378137.0;
constexpr double queryCellToleranceLimit = 64.0;
constexpr int overviewPageSize = 256;
// Above this a loaded key list cannot be compared cell by cell.
constexpr qsizetype refinementCellLimit = 4096;

// 0, or the largest power of two not above x, capped.
double powerOfTwoTolerance(double x, double cap)
{
    if (!std::isfinite(x) || x < 0.5) {
        return 0.0;
    }
    return std::min(std::exp2(std::floor(std::log2(x))), cap);
}

double eyeAltitude(const SurfaceCamera& camera, double heightMetres)
{
    return (norm(surfaceCameraPose(camera).eye) - 1.0) * radiusMetres - heightMetres;
}

VectorViewportPlan statusOnly(VectorLayerState& layer, QString status)
{
    layer.status = std::move(status);
    VectorViewportPlan plan;
    plan.action = VectorViewportPlan::StatusOnly;
    return plan;
}

QString densityStatus(const VectorImportResult& result)
{
    return QStringLiteral("Density overview: %1 records in %2 cells; zoom in for geometry")
        .arg(result.recordCount)
        .arg(static_cast<qulonglong>(result.densityGrid->cells.size()));
}

int continuedPageOffset(const VectorLayerState& layer, const QString& viewKey, const QJsonArray& bounds)
{
    const VectorImportResult& loaded = layer.result;
    const bool sameView = layer.loadedViewKey == viewKey && loaded.overview && loaded.hasMore && !loaded.cellView
        && layer.loadedOverviewBounds == bounds;
    return sameView ? loaded.nextOffset : 0;
}

QJsonObject overviewQuery(const VectorLayerState& layer, const QString& viewKey, const QJsonArray& bounds,
    double tolerance)
{
    QJsonObject query = layer.result.settings;
    query.insert(QStringLiteral("sourceOnly"), false);
    query.insert(QStringLiteral("overview"), true);
    query.insert(QStringLiteral("renderToleranceMetres"), tolerance);
    query.insert(QStringLiteral("boundsWgs84"), true);
    query.remove(QStringLiteral("bounds"));
    query.remove(QStringLiteral("overviewBounds"));
    query.insert(QStringLiteral("overviewBounds"), bounds);
    query.insert(QStringLiteral("pageSize"), overviewPageSize);
    query.insert(QStringLiteral("pageOffset"), continuedPageOffset(layer, viewKey, bounds));
    query.insert(QStringLiteral("densityOverview"), true);
    QJsonArray fields;
    for (const QString& field : vectorStyleFields(layer.result.style)) {
        fields.append(field);
    }
    query.insert(QStringLiteral("attributeFields"), fields);
    return query;
}

VectorViewportPlan planOverview(
    VectorLayerState& layer, const QString& viewKey, const QJsonArray& bounds, double tolerance)
{
    if (layer.cellViewActive) {
        if (layer.cellStream) {
            layer.cellStream->releaseCells();
        }
        layer.cellViewActive = false;
    }
    const VectorImportResult& loaded = layer.result;
    if (loaded.overview && loaded.renderToleranceMetres == tolerance && !loaded.hasMore
        && (layer.loadedOverviewBounds.isEmpty() || layer.loadedOverviewBounds == bounds)) {
        return statusOnly(layer,
            loaded.densityGrid ? densityStatus(loaded)
                               : QStringLiteral("SDK overview \u2014 simplified feature locations; zoom in for detail."));
    }
    layer.status = QStringLiteral("Loading complete source overview through SDK\u2026");
    VectorViewportPlan plan;
    plan.action = VectorViewportPlan::OverviewQuery;
    plan.bounds = bounds;
    plan.toleranceMetres = tolerance;
    plan.query = overviewQuery(layer, viewKey, bounds, tolerance);
    return plan;
}

VectorViewportPlan planCells(VectorLayerState& layer, const QString& viewKey, const VectorViewportSnapshot& snapshot,
    const ViewportCoverage& coverage, const QList<QString>& queryCells)
{
    const double cellTolerance = std::min(
        cameraPixelTolerance(snapshot), boundsRenderTolerance(coverage.bounds, snapshot.width, snapshot.height));
    const VectorImportResult& loaded = layer.result;
    if (!loaded.sourceOnly && !loaded.overview) {
        QStringList keys = queryCells.isEmpty() ? cellKeysForBounds(coverage.bounds) : queryCells;
        const bool sameDetail = !loaded.hasMore && cellTolerance == loaded.renderToleranceMetres;
        if (!queryCells.isEmpty() && sameDetail) {
            if (loaded.cellKeys.size() > refinementCellLimit) {
                throw std::invalid_argument("Previous refinement plan exceeds cell limit");
            }
            // Coarse cells that loaded finer cells cover are split to match.
            refineCellKeys(keys, loaded.cellKeys);
        }
        if (sameDetail && !keys.isEmpty() && keys == loaded.cellKeys) {
            layer.loadedViewKey = viewKey;
            layer.cellViewKey = viewKey;
            layer.cellViewKeys = keys;
            return statusOnly(layer, QStringLiteral("Viewport: %1 records loaded").arg(loaded.recordCount));
        }
    }
    VectorViewportPlan plan;
    plan.action = VectorViewportPlan::CellView;
    plan.bounds = coverage.bounds;
    plan.toleranceMetres = cellTolerance;
    plan.cellKeys = queryCells;
    return plan;
}

} // namespace

VectorViewportPlan planVectorViewport(
    VectorLayerState& layer, const QString& viewKey, const VectorViewportSnapshot& snapshot)
{
    if (!layer.viewportStreaming || !layer.result.settings.value(QStringLiteral("autoViewport")).toBool(false)
        || !layer.result.session || layer.plannedViewKey == viewKey) {
        return VectorViewportPlan{};
    }
    layer.plannedViewKey = viewKey;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double surfaceHeight = snapshot.surfaceHeight.value_or(nan);
    const double aspect = static_cast<double>(snapshot.width) / std::max(snapshot.height, 1);
    const ViewportCoverage coverage = viewportCoverage(
        snapshot, aspect, surfaceHeight, snapshot.terrainHeightRange, snapshot.footprintHeightRange);
    if (coverage.bounds.isEmpty()) {
        return statusOnly(layer,
            snapshot.surfaceHeight
                ? QStringLiteral("Viewport unavailable: %1 Previous coverage retained.").arg(coverage.message)
                : QStringLiteral("Waiting for terrain height; previous coverage retained."));
    }
    const double tolerance = viewRenderTolerance(snapshot, snapshot.height, surfaceHeight);
    QList<QString> queryCells;
    if (!coverage.closeUp && !coverage.horizon && tolerance <= queryCellToleranceLimit
        && layer.failedCellViewKey != viewKey) {
        queryCells = queryCellKeys(coverage.bounds);
    }
    if (!coverage.closeUp && queryCells.isEmpty()) {
        return planOverview(layer, viewKey, coverage.bounds, tolerance);
    }
    return planCells(layer, viewKey, snapshot, coverage, queryCells);
}

ViewportCoverage viewportCoverage(const VectorViewportSnapshot& snapshot, double aspect, double surfaceHeight,
    const std::optional<std::pair<double, double>>& terrainHeightRange,
    const std::optional<std::pair<double, double>>& footprintHeightRange)
{
    ViewportCoverage coverage;
    if (!std::isfinite(aspect) || aspect <= 0.0 || !std::isfinite(surfaceHeight) || surfaceHeight < -10000.0
        || surfaceHeight > 100000.0) {
        coverage.message = QStringLiteral("Vector query dimensions or surface height unavailable.");
        return coverage;
    }
    double low = surfaceHeight;
    double high = surfaceHeight;
    if (terrainHeightRange) {
        low = terrainHeightRange->first;
        high = terrainHeightRange->second;
    }
    const double footprintHeight = footprintHeightRange ? footprintHeightRange->first : low;

    QJsonArray bounds = viewFootprintBounds(snapshot.camera, aspect, footprintHeight);
    if (!bounds.isEmpty() && !baseQueryCells(bounds).empty()) {
        coverage.bounds = bounds;
        coverage.closeUp = true;
        return coverage;
    }
    bounds = viewFootprintBounds(snapshot.camera, aspect, low);
    if (!bounds.isEmpty()) {
        coverage.bounds = snappedOverviewBounds(bounds);
        coverage.message = QStringLiteral("SDK overview: conservative frustum coverage.");
        return coverage;
    }
    const SurfaceCameraPose pose = surfaceCameraPose(snapshot.camera);
    const std::optional<GeoBox> box = horizonFrustumBounds(
        pose.eye, cornerRays(pose, aspect), 1.0 + low / radiusMetres, 1.0 + high / radiusMetres);
    if (box) {
        coverage.horizon = true;
        coverage.bounds = QJsonArray{box->west, box->south, box->east, box->north};
        coverage.message = QStringLiteral("SDK overview: conservative horizon/frustum coverage.");
    }
    return coverage;
}

double viewRenderTolerance(const VectorViewportSnapshot& snapshot, double heightPixels, double surfaceHeight)
{
    if (!(heightPixels >= 1.0) || !std::isfinite(surfaceHeight)) {
        return 0.0;
    }
    const double altitude = eyeAltitude(snapshot.camera, surfaceHeight);
    return powerOfTwoTolerance(2.0 * altitude * 0.414213562373095 / heightPixels * 0.25, 4096.0);
}

double cameraPixelTolerance(const VectorViewportSnapshot& snapshot)
{
    const auto& range = snapshot.terrainHeightRange;
    if (snapshot.width <= 0 || snapshot.height <= 0 || !range || !std::isfinite(range->first)
        || !std::isfinite(range->second) || range->first > range->second) {
        return 0.0;
    }
    const double altitude = eyeAltitude(snapshot.camera, range->second);
    if (!std::isfinite(altitude) || altitude <= 0.0) {
        return 0.0;
    }
    const double aspect = static_cast<double>(snapshot.width) / snapshot.height;
    const double t = std::tan(M_PI / 8.0);
    const double cornerRay = std::hypot(1.0, std::hypot(1.0, aspect) * t);
    const double focalPixels = snapshot.height / (2.0 * t);
    const double x = (altitude / cornerRay * 0.25) / (focalPixels * cornerRay + 0.25);
    return powerOfTwoTolerance(x, 4.0);
}

double boundsRenderTolerance(const QJsonArray& bounds, int width, int height)
{
    if (bounds.size() != 4 || width < 1 || height < 1) {
        return 0.0;
    }
    const double west = bounds[0].toDouble();
    const double south = bounds[1].toDouble();
    const double east = bounds[2].toDouble();
    const double north = bounds[3].toDouble();
    const double degY = (north - south) / height;
    const double degX = (east - west) * std::cos(((south + north) / 2.0) * M_PI / 180.0) / width;
    return powerOfTwoTolerance(std::min(degX, degY) * 111319.49 / 1.4 * 0.25, 4.0);
}

} // namespace Vantrel3D::GlobeRuntime
