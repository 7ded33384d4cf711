// The terrain-analysis state document hosts read.

#include "globe/interop/InteropAnalysis.h"

#include "globe/renderer/RuntimeWindow.h"
#include "viewer3d/geometry/ViewshedCellState.h"

#include <QJsonArray>
#include <QJsonValue>

#include <array>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {

namespace {

QJsonValue finiteOrNull(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonValue count(std::uint64_t value)
{
    return QJsonValue(static_cast<double>(value));
}

QJsonObject lineOfSightJson(const Vantrel3D::LineOfSight& line)
{
    QString outcome = QStringLiteral("calculating");
    if (sightLineFinished(line)) {
        outcome = line.obstruction            ? QStringLiteral("blocked")
                  : line.missingSamples == 0 ? QStringLiteral("clear")
                                             : QStringLiteral("unknown");
    }
    return QJsonObject{
        {QStringLiteral("outcome"), outcome},
        {QStringLiteral("lengthMetres"), line.distance},
        {QStringLiteral("spacingMetres"), line.step},
        {QStringLiteral("processed"), count(line.nextSample - 1)},
        {QStringLiteral("total"), count(line.sampleCount - 1)},
        {QStringLiteral("missingSamples"), count(line.missingSamples)},
        {QStringLiteral("minimumClearanceMetres"), finiteOrNull(line.minimumClearance)},
        {QStringLiteral("obstructionDistanceMetres"),
         line.obstruction ? finiteOrNull(*line.obstruction) : QJsonValue(QJsonValue::Null)},
    };
}

QJsonObject slopeJson(const std::optional<Vantrel3D::TerrainSlope>& slope)
{
    const QJsonValue null(QJsonValue::Null);
    return QJsonObject{
        {QStringLiteral("available"), slope.has_value()},
        {QStringLiteral("degrees"), slope ? finiteOrNull(slope->slopeDegrees) : null},
        {QStringLiteral("percent"), slope ? finiteOrNull(slope->slopePercent) : null},
        {QStringLiteral("aspectDegrees"), slope && slope->aspectDegrees ? finiteOrNull(*slope->aspectDegrees) : null},
    };
}

QJsonObject viewshedJson(const Vantrel3D::Viewshed& viewshed)
{
    std::array<std::uint64_t, 5> states{};
    QJsonArray cells;
    for (const std::uint8_t cell : viewshed.cells) {
        if (cell < states.size())
            ++states[cell];
        cells.append(static_cast<int>(cell));
    }
    using State = Vantrel3D::ViewshedCellState;
    const auto of = [&](State state) { return count(states[static_cast<std::size_t>(state)]); };
    return QJsonObject{
        {QStringLiteral("width"), static_cast<double>(viewshed.cellsPerSide)},
        {QStringLiteral("cellSpacingMetres"), viewshed.cellSize},
        {QStringLiteral("radiusMetres"), viewshed.radius},
        {QStringLiteral("processed"), count(viewshed.nextCell)},
        {QStringLiteral("total"), count(viewshed.cells.size())},
        {QStringLiteral("queries"), count(viewshed.samplesTaken)},
        {QStringLiteral("maxRaySpacingMetres"), viewshed.maxRayStep},
        {QStringLiteral("clear"), of(State::Visible)},
        {QStringLiteral("blocked"), of(State::Hidden)},
        {QStringLiteral("unknown"), of(State::Unknown)},
        {QStringLiteral("pending"), of(State::Pending)},
        {QStringLiteral("outside"), of(State::Outside)},
        {QStringLiteral("cells"), cells},
    };
}

} // namespace

QJsonObject InteropAnalysis::state() const
{
    const bool idle = status == QLatin1String("idle");
    QJsonObject document{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("analysisId"), QString::number(lastAnalysisId)},
        {QStringLiteral("status"), status},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("stale"), !idle && stale()},
        {QStringLiteral("terrainRevision"), QString::number(terrainRevision)},
        {QStringLiteral("currentTerrainRevision"), QString::number(window.elevationRevision())},
        {QStringLiteral("overlayVisible"), overlayRequested && !idle && status != QLatin1String("stale")},
        {QStringLiteral("overlayRequested"), overlayRequested},
        {QStringLiteral("heightDatum"), QStringLiteral("unverified")},
        {QStringLiteral("terrainOnly"), true},
        {QStringLiteral("usesDisplayExaggeration"), false},
        {QStringLiteral("request"), request},
        {QStringLiteral("error"), analysis.error},
    };
    if (idle)
        return document;
    if (analysis.lineOfSight)
        document.insert(QStringLiteral("lineOfSight"), lineOfSightJson(*analysis.lineOfSight));
    else if (mode == QLatin1String("lineOfSight"))
        document.insert(QStringLiteral("lineOfSight"), QJsonObject{{QStringLiteral("outcome"), QStringLiteral("unknown")}});
    if (mode == QLatin1String("slope"))
        document.insert(QStringLiteral("slope"), slopeJson(analysis.slope));
    if (analysis.viewshed)
        document.insert(QStringLiteral("viewshed"), viewshedJson(*analysis.viewshed));
    else if (mode == QLatin1String("viewshed"))
        document.insert(QStringLiteral("viewshed"), QJsonObject{{QStringLiteral("available"), false}});
    return document;
}

} // namespace Vantrel3D::GlobeRuntime
