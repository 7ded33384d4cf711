// The measured path of a globe: set, read and cleared by the host, drawn
// beside the terrain analysis in the window's overlay.

#include "globe/interop/InteropAnalysis.h"

#include "globe/interop/AnalysisInput.h"
#include "globe/interop/AnalysisOverlay.h"
#include "globe/interop/InteropMeasurement.h"
#include "globe/renderer/RuntimeWindow.h"

#include <QJsonValue>

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr double kMaximumEdgeMetres = 10000000.0;
constexpr double kMaximumPathMetres = 20000000.0;

bool measurementFlag(const QJsonObject& request, const QString& key)
{
    const QJsonValue value = request.value(key);
    if (!value.isUndefined() && !value.isBool())
        throw std::invalid_argument("Measurement flags must be boolean.");
    return value.toBool(false);
}

QJsonObject emptyMeasurement()
{
    return QJsonObject{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("status"), QStringLiteral("empty")}};
}

} // namespace

void InteropAnalysis::setMeasurement(const QJsonObject& measurementRequest)
{
    const std::vector<Vec3> points = readGeographicPoints(measurementRequest);
    // Both flags are checked before either is used.
    const bool closedFlag = measurementFlag(measurementRequest, QStringLiteral("closed"));
    const bool profileFlag = measurementFlag(measurementRequest, QStringLiteral("profile"));
    if (closedFlag && points.size() < 3)
        throw std::invalid_argument("Area measurement needs at least 3 points.");
    double length = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double edge = greatCircleMetres(points[i - 1], points[i]);
        if (!(edge < kMaximumEdgeMetres))
            throw std::invalid_argument("Measurement edge must be shorter than 10,000 km.");
        length += edge;
    }
    if (closedFlag) {
        const double closing = greatCircleMetres(points.back(), points.front());
        if (!(closing < kMaximumEdgeMetres))
            throw std::invalid_argument("Closing edge must be shorter than 10,000 km.");
        length += closing;
    }
    if (length > kMaximumPathMetres)
        throw std::invalid_argument("Measurement path exceeds 20,000 km.");

    QJsonObject result{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("points"), measurementRequest.value(QStringLiteral("points"))},
        {QStringLiteral("closed"), closedFlag},
        {QStringLiteral("distanceMetres"), length},
        {QStringLiteral("areaSquareMetres"),
         closedFlag ? QJsonValue(sphericalPolygonArea(points)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reference"), QStringLiteral("sphere-6378137-metres")},
        {QStringLiteral("terrainRevision"), QString::number(window.elevationRevision())},
    };
    if (profileFlag) {
        std::vector<Vec3> path = points;
        if (closedFlag)
            path.push_back(points.front());
        result.insert(QStringLiteral("profile"), profileJson(sampleTerrainProfile(path, terrainHeights())));
    }
    std::shared_ptr<const GlobeVectorMesh> mesh = buildPathMesh(points, closedFlag);

    measurementMesh = std::move(mesh);
    measurementUsesTerrain = profileFlag;
    measurementRevision = window.elevationRevision();
    result.insert(QStringLiteral("terrainEnabled"), window.terrainEnabled());
    measurementResult = std::move(result);
    publishOverlay();
    emitMeasurementChanged();
}

QJsonObject InteropAnalysis::measurementState() const
{
    if (measurementResult.isEmpty())
        return emptyMeasurement();
    QJsonObject document = measurementResult;
    bool stale = false;
    if (measurementUsesTerrain) {
        stale = window.elevationRevision() != measurementRevision
            || measurementResult.value(QStringLiteral("terrainEnabled")).toBool() != window.terrainEnabled();
    }
    document.insert(QStringLiteral("stale"), stale);
    return document;
}

void InteropAnalysis::clearMeasurement()
{
    if (measurementResult.isEmpty())
        return;
    measurementResult = QJsonObject();
    measurementMesh.reset();
    measurementUsesTerrain = false;
    publishOverlay();
    emitMeasurementChanged();
}

void InteropAnalysis::emitMeasurementChanged()
{
    if (sink)
        sink(QStringLiteral("measurementChanged"), measurementState());
}

} // namespace Vantrel3D::GlobeRuntime
