#include "viewer/widget/GisViewer.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/draw/LabelBudgets.h"
#include "viewer/draw/LabelCollectStats.h"
#include "viewer/draw/LabelEngine.h"
#include "viewer/draw/LabelSettings.h"
#include "viewer/draw/ScreenGeometry.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderContext.h"

#include <QElapsedTimer>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Vantrel::Viewer {

namespace {

using Labeling::LabelCandidate;
using Labeling::LabelPlacementAlternative;
using Labeling::LabelPlacementMode;
using Labeling::LabelSettings;

// Alternatives of a label around its anchor: position code, offset factors
// of (w/2 + m, h/2 + m) and cost, in the order they are offered.
struct AroundPlacement {
    int position;
    double dx;
    double dy;
    double cost;
};
constexpr AroundPlacement AroundPlacements[] = {
    {0, 0, 0, 0.0},   {2, 1, -1, 1.0}, {8, -1, -1, 1.1}, {4, 1, 1, 1.2}, {6, -1, 1, 1.3},
    {3, 1, 0, 1.5},   {7, -1, 0, 1.6}, {1, 0, -1, 1.7},  {5, 0, 1, 1.8},
};
constexpr int LinePosition = 9;

QRectF centredOn(const QRectF& rect, const QPointF& centre)
{
    QRectF out = rect;
    out.moveCenter(centre);
    return out;
}

// The screen run of a line to place a label along: the longest chain of
// consecutive points that all project (an unprojectable point ends a run).
struct LineRun {
    QPolygonF points;
    double length = 0.0;
};

LineRun longestRun(const FeatureSources::GisFeatureGeometry& geometry,
                   const GisViewer::CoordinateTransformer* reprojector,
                   const ScreenGeometry::ScreenMapping& mapping)
{
    LineRun best;
    LineRun current;
    const auto finish = [&] {
        if (current.points.size() > 0 && (best.points.isEmpty() || current.length > best.length))
            best = current;
        current = LineRun();
    };
    const qsizetype count = geometry.points.size();
    QList<int> starts = geometry.partStarts;
    if (starts.isEmpty())
        starts.append(0);
    for (qsizetype p = 0; p < starts.size(); ++p) {
        const qsizetype begin = std::clamp<qsizetype>(starts[p], 0, count);
        const qsizetype end = p + 1 < starts.size() ? std::clamp<qsizetype>(starts[p + 1], begin, count) : count;
        for (qsizetype i = begin; i < end; ++i) {
            double x = 0.0;
            double y = 0.0;
            if (!ScreenGeometry::viewPoint(geometry.points[i], reprojector, x, y)) {
                finish();
                continue;
            }
            const QPointF screen = mapping.map(x, y);
            if (!current.points.isEmpty())
                current.length += QLineF(current.points.last(), screen).length();
            current.points.append(screen);
        }
        finish();
    }
    return best;
}

// The point halfway along the run and the direction of its segment.
void runMidpoint(const LineRun& run, QPointF& anchor, QPointF& direction)
{
    const double half = run.length / 2.0;
    double walked = 0.0;
    for (qsizetype i = 1; i < run.points.size(); ++i) {
        const QPointF a = run.points[i - 1];
        const QPointF b = run.points[i];
        const double length = QLineF(a, b).length();
        if (length <= 0.0)
            continue;
        if (walked + length >= half) {
            const double t = std::clamp((half - walked) / length, 0.0, 1.0);
            anchor = a + (b - a) * t;
            direction = b - a;
            return;
        }
        walked += length;
    }
    anchor = run.points.last();
    direction = run.points.size() >= 2 ? run.points.last() - run.points[run.points.size() - 2] : QPointF(1, 0);
}

// Into (-180, 180], then turned so that text never reads upside down.
double uprightAngle(double degrees)
{
    while (degrees > 180.0)
        degrees -= 360.0;
    while (degrees <= -180.0)
        degrees += 360.0;
    if (degrees > 90.0)
        degrees -= 180.0;
    else if (degrees < -90.0)
        degrees += 180.0;
    return degrees;
}

// The size bonus of a feature's screen area, 0..100; clamped in double so
// an infinite or NaN area never reaches the integer conversion.
int sizeBonus(double area)
{
    if (std::isnan(area))
        return 0;
    return static_cast<int>(std::clamp(area / 128.0, 0.0, 100.0));
}

qint64 elapsedSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed();
}

} // namespace

Labeling::LabelSettings GisViewer::labelSettingsFromStyle(const GisLayerStyle& style) const
{
    LabelSettings settings;
    settings.setEnabled(style.showLabels());
    settings.setFieldName(style.labelField());
    QFont font(style.labelFontFamily().isEmpty() ? QStringLiteral("Arial") : style.labelFontFamily());
    const double size = static_cast<double>(style.labelFontSize());
    font.setPointSizeF(size >= 1.0 ? size : 1.0); // NaN fails the test too
    font.setWeight(style.labelBold() ? QFont::Bold : QFont::Normal);
    font.setItalic(style.labelItalic());
    settings.setFont(font);
    settings.setColor(parseColor(style.labelColor(), QColor(Qt::yellow)));
    settings.setHaloEnabled(style.labelHaloEnabled());
    settings.setHaloColor(parseColor(style.labelHaloColor(), QColor(Qt::black)));
    settings.setHaloWidth(style.labelHaloWidth());
    settings.setPriority(style.labelPriority());
    settings.setPriorityFieldName(style.labelPriorityField());
    settings.setMinimumScale(style.labelMinVisibleScale());
    settings.setMaximumScale(style.labelMaxVisibleScale());
    settings.setRepeatDistance(style.labelRepeatDistance());
    settings.setShowAllLabels(style.labelAllowOverlap());
    settings.setAvoidLabelOverlap(!style.labelAllowOverlap());
    settings.setAvoidObstacles(style.labelAvoidObstacles());
    settings.setObstacleWeight(style.labelObstacleWeight());
    settings.setMaxCandidatesPerFeature(style.labelMaxCandidatesPerFeature());
    switch (static_cast<int>(style.labelPlacementMode())) {
    case 1:
        settings.setPlacementMode(LabelPlacementMode::Horizontal);
        break;
    case 2:
        settings.setPlacementMode(LabelPlacementMode::AlongPath);
        break;
    default:
        settings.setPlacementMode(LabelPlacementMode::Automatic);
        break;
    }
    return settings;
}

bool GisViewer::layerLabelsVisible(const GisLayer& layer, double scale) const
{
    const Labeling::LabelSettings settings = labelSettingsFromStyle(layer.style());
    return settings.enabled() && settings.isVisibleAtScale(scale);
}

QString GisViewer::labelTextForFeature(const LayerEntry& entry, int featureIndex,
                                       const Labeling::LabelSettings& settings) const
{
    const QString field = settings.fieldName().trimmed();
    const auto* vector = dynamic_cast<const GisLayerVector*>(entry.layer);
    const bool dxf = vector && vector->path().endsWith(QStringLiteral(".dxf"), Qt::CaseInsensitive);
    const auto plain = [&](const QString& name) {
        return attributeValueForFeature(entry, featureIndex, name).toString().simplified();
    };
    const auto valueOf = [&](const QString& name) {
        const QString value = plain(name);
        // A DXF hatch's "text" is its fill pattern name, not a label.
        if (dxf && name.compare(QStringLiteral("text"), Qt::CaseInsensitive) == 0
            && value.compare(QStringLiteral("SOLID"), Qt::CaseInsensitive) == 0
            && plain(QStringLiteral("entity")).trimmed().compare(QStringLiteral("HATCH"), Qt::CaseInsensitive) == 0)
            return QString();
        return value;
    };
    const QString text = valueOf(field);
    if (!text.isEmpty() || !dxf)
        return text;
    if (field.compare(QStringLiteral("text"), Qt::CaseInsensitive) != 0) {
        const QString fallback = valueOf(QStringLiteral("text"));
        if (!fallback.isEmpty())
            return fallback;
    }
    if (field.compare(QStringLiteral("handle"), Qt::CaseInsensitive) != 0)
        return valueOf(QStringLiteral("handle"));
    return QString();
}

int GisViewer::labelPriorityForFeature(const LayerEntry& entry, int featureIndex,
                                       const Labeling::LabelSettings& settings) const
{
    const QString field = settings.priorityFieldName().trimmed();
    if (field.isEmpty())
        return settings.priority();
    const QString text = attributeValueForFeature(entry, featureIndex, field).toString().trimmed();
    constexpr qlonglong low = LabelSettings::MinimumPriority;
    constexpr qlonglong high = LabelSettings::MaximumPriority;
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok);
    if (ok)
        return static_cast<int>(std::clamp(whole, low, high));
    const double number = text.toDouble(&ok);
    if (!ok || std::isnan(number))
        return settings.priority();
    // Rounded half away from zero after clamping in double: a file value
    // like 1e300 must not reach the integer conversion.
    return static_cast<int>(std::round(std::clamp(number, double(low), double(high))));
}

void GisViewer::collectFeatureLabelCandidate(Labeling::LabelEngine& engine, const LayerEntry& entry,
                                             const FeatureSources::GisFeatureGeometry& geometry, int featureIndex,
                                             const RenderContext& context, const CoordinateTransformer* transformer,
                                             const Labeling::LabelSettings& settings,
                                             Labeling::LabelCollectStats& stats) const
{
    ++stats.attempted;
    const auto* vector = dynamic_cast<const GisLayerVector*>(entry.layer);
    if (!vector || geometry.points.isEmpty() || !settings.enabled() || !settings.isVisibleAtScale(context.scale)) {
        ++stats.rejected;
        return;
    }
    if (stats.limit > 0 && stats.candidates >= stats.limit) {
        ++stats.limitRejected;
        return;
    }
    ++stats.geometryDecoded;

    // A transformer from the caller means the layer needs reprojection; the
    // equivalence test is then not repeated for every feature.
    std::unique_ptr<CoordinateTransformer> own;
    const CoordinateTransformer* reprojector =
        transformer ? transformer : drawingReprojector(vector, context, nullptr, own);
    GisExtent extent = geometry.extent;
    if (extent.isEmpty()) {
        for (const GisShapePoint& point : geometry.points) {
            if (!point.isEmpty())
                extent = extent.expand(point.extent());
        }
    }
    if (reprojector && !extent.isEmpty())
        extent = transformExtent(extent, *reprojector, 4);
    if (extent.isEmpty() || !extent.intersects(context.queryExtent)) {
        ++stats.rejected;
        return;
    }

    const GisLayerStyle& style = vector->style();
    const int shapeType = static_cast<int>(geometry.shapeType);
    const bool lineMode = shapeType == 3
        && (settings.placementMode() == LabelPlacementMode::AlongPath || static_cast<int>(style.labelPlacementMode()) == 0);
    const QRectF featureRect =
        QRectF(worldToScreen(GisShapePoint(extent.xMin(), extent.yMax()), context),
               worldToScreen(GisShapePoint(extent.xMax(), extent.yMin()), context))
            .normalized();
    if (shapeType != 1 && shapeType != 8 && featureRect.width() < 2.0 && featureRect.height() < 2.0) {
        ++stats.rejected;
        return;
    }

    if (settings.avoidObstacles() && settings.avoidLabelOverlap() && !settings.showAllLabels()) {
        if (featureRect.width() * featureRect.height() < 36.0
            || (stats.obstacleLimit > 0 && stats.obstacles >= stats.obstacleLimit)) {
            ++stats.obstaclesSkipped;
        } else if (engine.addObstacle(featureRect.adjusted(-1, -1, 1, 1), vector->name(), featureIndex + 1,
                                      settings.obstacleWeight())) {
            ++stats.obstacles;
        }
    }

    ++stats.attributesRead;
    QElapsedTimer timer;
    timer.start();
    const QString text = labelTextForFeature(entry, featureIndex, settings);
    stats.attributeNs += elapsedSince(timer);
    if (text.isEmpty() || !hasInformativeLabelText(text)) {
        ++stats.textRejected;
        return;
    }
    timer.restart();
    const QRectF textRect = QFontMetricsF(settings.font()).boundingRect(text).normalized();
    stats.fontNs += elapsedSince(timer);
    if (!textRect.isValid()) {
        ++stats.rejected;
        return;
    }
    if (textRect.width() + 2.0 * std::max(0.0, settings.haloWidth()) < 14.0) {
        ++stats.textRejected;
        ++stats.tinyTextRejected;
        return;
    }

    QRectF labelRect = textRect.adjusted(-2, -1, 2, 1);
    timer.restart();
    double angle = style.labelRotationDegrees();
    QPointF anchor;
    LineRun run;
    if (lineMode) {
        run = longestRun(geometry, reprojector, ScreenGeometry::screenMapping(context));
        if (run.length < std::max(0.35 * labelRect.width(), 24.0)) {
            stats.placementNs += elapsedSince(timer);
            ++stats.rejected;
            return;
        }
        QPointF direction;
        runMidpoint(run, anchor, direction);
        angle = uprightAngle(angle + std::atan2(direction.y(), direction.x()) * 57.29577951308232);
    } else {
        anchor = worldToScreen(extent.center(), context);
    }
    anchor += QPointF(style.labelOffsetX(), style.labelOffsetY());
    if (std::abs(angle) > 0.001) {
        const double radians = angle / 57.29577951308232;
        const double s = std::abs(std::sin(radians));
        const double c = std::abs(std::cos(radians));
        const double w = labelRect.width();
        const double h = labelRect.height();
        labelRect = QRectF(0, 0, h * s + w * c, w * s + h * c);
    }
    labelRect = centredOn(labelRect, anchor);
    const QRectF frame = QRectF(QPointF(0, 0), QSizeF(context.size)).adjusted(-64, -64, 64, 64);
    if (!labelRect.intersects(frame)) {
        stats.placementNs += elapsedSince(timer);
        ++stats.rejected;
        return;
    }

    LabelCandidate candidate;
    candidate.text = text;
    candidate.layerName = vector->name();
    candidate.featureId = featureIndex + 1;
    candidate.anchor = anchor;
    candidate.bounds = labelRect;
    candidate.featureBounds = featureRect;
    candidate.allowOverlap = style.labelAllowOverlap();
    candidate.rotationDegrees = angle;
    candidate.path = lineMode ? run.points : QPolygonF();
    candidate.position = lineMode ? LinePosition : 0;
    candidate.priority = std::min(LabelSettings::MaximumPriority,
                                  labelPriorityForFeature(entry, featureIndex, settings)
                                      + sizeBonus(featureRect.width() * featureRect.height()));
    if (lineMode) {
        LabelPlacementAlternative along;
        along.position = LinePosition;
        along.anchor = anchor;
        along.bounds = labelRect;
        along.path = run.points;
        along.rotationDegrees = angle;
        candidate.addPlacementAlternative(along);
    } else {
        const int n = settings.showAllLabels() || !settings.avoidLabelOverlap()
            ? 1
            : std::min(settings.maxCandidatesPerFeature(), 9);
        const double m = std::max(0.0, settings.haloWidth()) + 4.0;
        const double ox = labelRect.width() / 2.0 + m;
        const double oy = labelRect.height() / 2.0 + m;
        for (int i = 0; i < n; ++i) {
            const AroundPlacement& p = AroundPlacements[i];
            LabelPlacementAlternative alternative;
            alternative.position = p.position;
            alternative.anchor = anchor + QPointF(p.dx * ox, p.dy * oy);
            alternative.bounds = centredOn(labelRect, alternative.anchor);
            alternative.rotationDegrees = angle;
            alternative.cost = p.cost;
            alternative.index = i;
            candidate.addPlacementAlternative(alternative);
        }
    }
    stats.placementNs += elapsedSince(timer);
    if (engine.addCandidate(candidate, settings, context.scale)) {
        ++stats.candidates;
        stats.alternatives += static_cast<int>(candidate.alternatives.size());
    }
}

void GisViewer::drawLabels(IRenderBackend& backend, const Labeling::LabelEngine& engine,
                           const RenderContext& context) const
{
    if (engine.candidateCount() == 0)
        return;
    QElapsedTimer timer;
    timer.start();
    const int limit = labelLimitForViewport(context.size);
    Labeling::LabelResolveStats stats;
    const QList<LabelCandidate> labels = engine.resolveCollisions(context.scale, 4.0, limit, &stats);
    backend.save();
    backend.setClipRect(QRect(QPoint(0, 0), context.size));
    for (const LabelCandidate& label : labels) {
        if (isRenderCancelled(context))
            break;
        if (label.placementMode == LabelPlacementMode::AlongPath && label.path.size() >= 2
            && backend.drawTextOnPath(label.path, label.text, label.font, label.color, label.haloEnabled,
                                      label.haloColor, label.haloWidth))
            continue;
        backend.drawText(label.bounds, label.text, label.font, label.color, label.haloEnabled, label.haloColor,
                         label.haloWidth, label.rotationDegrees);
    }
    backend.restore();
    const qint64 elapsed = timer.elapsed();
    const QString detail =
        QStringLiteral("candidates=%1;visible=%2;ordered=%3;accepted=%4;drawn=%5;alternativesTested=%6;"
                       "repeatRejected=%7;collisionRejected=%8;placementRejected=%9;obstaclePenalized=%10;"
                       "overlapAccepted=%11;limit=%12")
            .arg(engine.candidateCount())
            .arg(stats.visible)
            .arg(stats.ordered)
            .arg(stats.accepted)
            .arg(stats.drawn)
            .arg(stats.alternativesTested)
            .arg(stats.repeatRejected)
            .arg(stats.collisionRejected)
            .arg(stats.placementRejected)
            .arg(stats.obstaclePenalized)
            .arg(stats.overlapAccepted)
            .arg(limit);
    writeRenderStepLog(context.generation, QStringLiteral("label.render.end"), elapsed, detail);
    if (elapsed >= 1000) {
        using Core::Common::LogField;
        Core::Common::Logger::writeEvent(
            QStringLiteral("viewer.render.performance"), QStringLiteral("slow.label.render"),
            Core::Common::LogLevel::Warning, elapsed,
            {LogField{QStringLiteral("candidates"), QString::number(engine.candidateCount())},
             LogField{QStringLiteral("visible"), QString::number(stats.visible)},
             LogField{QStringLiteral("accepted"), QString::number(stats.accepted)},
             LogField{QStringLiteral("drawn"), QString::number(stats.drawn)},
             LogField{QStringLiteral("alternativesTested"), QString::number(stats.alternativesTested)},
             LogField{QStringLiteral("overlapAccepted"), QString::number(stats.overlapAccepted)},
             LogField{QStringLiteral("limit"), QString::number(limit)}, LogField{QStringLiteral("detail"), detail}});
    }
}

} // namespace Vantrel::Viewer
