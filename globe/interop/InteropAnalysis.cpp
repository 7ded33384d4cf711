#include "globe/interop/InteropAnalysis.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/interop/AnalysisInput.h"
#include "globe/interop/AnalysisOverlay.h"
#include "globe/renderer/RuntimeWindow.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

const QString kIdle = QStringLiteral("idle");
const QString kCalculating = QStringLiteral("calculating");
const QString kCompleted = QStringLiteral("completed");
const QString kCancelled = QStringLiteral("cancelled");
const QString kStale = QStringLiteral("stale");

int analysisKind(const QString& mode)
{
    if (mode == QLatin1String("lineOfSight"))
        return GlobeTerrainAnalysis::kLineOfSight;
    if (mode == QLatin1String("viewshed"))
        return GlobeTerrainAnalysis::kViewshed;
    if (mode == QLatin1String("slope"))
        return GlobeTerrainAnalysis::kSlope;
    throw std::invalid_argument("Unknown analysis mode.");
}

} // namespace

InteropAnalysis::InteropAnalysis(RuntimeWindow& window, GlobeEventSink sink)
    : window(window), sink(std::move(sink))
{
}

InteropAnalysis::~InteropAnalysis() = default;

GlobeTerrainAnalysis::HeightFunction InteropAnalysis::terrainHeights() const
{
    const RuntimeWindow* source = &window;
    return [source](const Vec3& direction, double& heightMetres) {
        double value = 0.0;
        if (!source->terrainEnabled() || !source->elevationAt(direction, value) || !std::isfinite(value))
            return false;
        heightMetres = value;
        return true;
    };
}

std::uint64_t InteropAnalysis::start(const QJsonObject& startRequest)
{
    std::vector<Vec3> points = readGeographicPoints(startRequest);
    const QString startMode = startRequest.value(QStringLiteral("mode")).toString();
    const int kind = analysisKind(startMode);
    const std::size_t expectedPoints = kind == GlobeTerrainAnalysis::kLineOfSight ? 2 : 1;
    if (points.size() != expectedPoints)
        throw std::invalid_argument("Line of sight requires two points; viewshed/slope require one.");
    if (kind == GlobeTerrainAnalysis::kLineOfSight) {
        const double distance = greatCircleMetres(points.front(), points.back());
        if (!(distance >= 1.0 && distance <= 10000.0))
            throw std::invalid_argument("Line of sight endpoints must be 1 m..10 km apart.");
    }
    AnalysisSettings settings;
    settings.spacingMetres = analysisSetting(startRequest, QStringLiteral("spacingMetres"), 30.0, 1.0, 1000.0);
    settings.radiusMetres = analysisSetting(startRequest, QStringLiteral("radiusMetres"), 1000.0, 1.0, 10000.0);
    settings.observerHeightMetres =
        analysisSetting(startRequest, QStringLiteral("observerHeightMetres"), 1.7, 0.0, 10000.0);
    settings.targetHeightMetres =
        analysisSetting(startRequest, QStringLiteral("targetHeightMetres"), 1.7, 0.0, 10000.0);
    if (lastAnalysisId == std::numeric_limits<std::uint64_t>::max())
        throw std::invalid_argument("Analysis ID space exhausted.");

    GlobeTerrainAnalysis planned;
    planned.plan(kind, std::move(points), settings, terrainHeights());
    analysis = std::move(planned);
    request = startRequest;
    mode = startMode;
    terrainRevision = window.elevationRevision();
    terrainEnabledAtStart = window.terrainEnabled();
    overlayRequested = true;
    ++lastAnalysisId;
    status = analysis.running() ? kCalculating : kCompleted;
    publishOverlay();
    emitChanged();
    return lastAnalysisId;
}

void InteropAnalysis::cancel()
{
    if (status != kCalculating)
        return;
    status = kCancelled;
    overlayRequested = false;
    publishOverlay();
    emitChanged();
}

void InteropAnalysis::clear()
{
    if (status == kIdle)
        return;
    analysis = GlobeTerrainAnalysis{};
    request = QJsonObject();
    mode.clear();
    overlayRequested = false;
    status = kIdle;
    publishOverlay();
    emitChanged();
}

void InteropAnalysis::setOverlayVisible(bool visible)
{
    overlayRequested = visible;
    publishOverlay();
    emitChanged();
}

void InteropAnalysis::advance()
{
    if (status == kIdle || status == kCancelled || status == kStale)
        return;
    // Staleness first: a changed terrain ends the run without another sample.
    if (stale()) {
        status = kStale;
        publishOverlay();
        emitChanged();
        return;
    }
    if (status != kCalculating)
        return;
    analysis.advance(kStepBudget);
    if (!analysis.running())
        status = kCompleted;
    publishOverlay();
    emitChanged();
}

bool InteropAnalysis::stale() const
{
    return window.elevationRevision() != terrainRevision || window.terrainEnabled() != terrainEnabledAtStart;
}

void InteropAnalysis::publishOverlay()
{
    std::shared_ptr<const GlobeVectorMesh> picture;
    if (overlayRequested && status != kIdle && status != kStale)
        picture = analysis.overlay();
    published = combineOverlays(measurementMesh, picture);
    window.setMeasurement(published);
}

void InteropAnalysis::emitChanged()
{
    if (sink)
        sink(QStringLiteral("analysisChanged"), state());
}

} // namespace Vantrel3D::GlobeRuntime
