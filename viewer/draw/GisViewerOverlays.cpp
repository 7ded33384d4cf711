// The boxes painted over a finished frame: frame rate, render metrics and the
// host's extra info text (GUI thread).
#include "viewer/widget/GisViewer.h"

#include "viewer/render/RenderMetrics.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace Vantrel::Viewer {

namespace {

const QColor LabelBoxBackground(20, 24, 30, 205);
const QColor LabelBoxText(245, 248, 250, 255);
const QColor MetricsBoxBackground(20, 24, 30, 210);
const QColor MetricsBoxText(235, 238, 242, 255);

QFont labelBoxFont(const QPainter& painter)
{
    QFont font = painter.font();
    font.setPointSize(10);
    font.setWeight(QFont::Bold);
    return font;
}

QRectF labelBoxSize(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    return QRectF(0.0, 0.0, metrics.horizontalAdvance(text) + 24, metrics.height() + 14);
}

// A rounded, antialiased box with the text centred in it.
void drawLabelBox(QPainter& painter, const QFont& font, const QRectF& box, const QString& text)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LabelBoxBackground);
    painter.drawRoundedRect(box, 6, 6);
    painter.setFont(font);
    painter.setPen(LabelBoxText);
    painter.drawText(box.adjusted(12, 7, -12, -7), Qt::AlignCenter, text);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

QString GisViewer::boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void GisViewer::drawFpsOverlay(QPainter& painter) const
{
    if (!showFPS())
        return;
    painter.save();
    const QString text = QStringLiteral("FPS %1").arg(GetFPS(), 0, 'f', 1);
    const QFont font = labelBoxFont(painter);
    QRectF box = labelBoxSize(font, text);
    const QRect area = rect();
    box.moveTo(area.right() - box.width() - 12, area.top() + 12);
    drawLabelBox(painter, font, box, text);
    painter.restore();
}

void GisViewer::drawExtraInfoOverlay(QPainter& painter) const
{
    if (!showExtraInfo() || m_extraInfoText.trimmed().isEmpty())
        return;
    painter.save();
    const QFont font = labelBoxFont(painter);
    QRectF box = labelBoxSize(font, m_extraInfoText);
    const QRect area = rect();
    box.moveTo(area.left() + 12, area.bottom() - 12 - box.height());
    drawLabelBox(painter, font, box, m_extraInfoText);
    painter.restore();
}

void GisViewer::drawMetricsOverlay(QPainter& painter) const
{
    const std::shared_ptr<Rendering::RenderMetrics> metrics = m_lastRenderMetrics;
    if (!renderMetricsVisible() || !metrics)
        return;

    QList<Rendering::RenderLayerMetrics> layers;
    std::int64_t totalMs = 0;
    std::int32_t generation = 0;
    std::int32_t tileCount = 0;
    std::int32_t completedTiles = 0;
    std::int32_t workerCount = 0;
    std::int32_t featureCount = 0;
    std::int32_t drawnFeatureCount = 0;
    std::int32_t skippedFeatureCount = 0;
    QString backendPreference;
    QString backend;
    QString backendDiagnostic;
    QString backendFallbackReason;
    bool backendHardware = false;
    bool backendFallback = false;
    bool hardwareRequested = false;
    bool preview = false;
    bool cancelled = false;
    {
        // Render threads fill the record; only copy while holding the lock.
        std::lock_guard<std::mutex> lock(metrics->mutex);
        layers = metrics->layers;
        totalMs = metrics->totalMs;
        generation = metrics->generation;
        tileCount = metrics->tileCount;
        completedTiles = metrics->completedTiles;
        workerCount = metrics->workerCount;
        featureCount = metrics->featureCount;
        drawnFeatureCount = metrics->drawnFeatureCount;
        skippedFeatureCount = metrics->skippedFeatureCount;
        backendPreference = metrics->backendPreference;
        backend = metrics->backend;
        backendDiagnostic = metrics->backendDiagnostic;
        backendFallbackReason = metrics->backendFallbackReason;
        backendHardware = metrics->backendHardware;
        backendFallback = metrics->backendFallback;
        hardwareRequested = metrics->hardwareRequested;
        preview = metrics->preview;
        cancelled = metrics->cancelled;
    }

    QStringList lines;
    lines << QStringLiteral("Render: %1%2 | %3 ms | gen %4")
                 .arg(preview ? QStringLiteral("preview") : QStringLiteral("full"),
                      cancelled ? QStringLiteral(" cancelled") : QString())
                 .arg(totalMs)
                 .arg(generation);
    lines << QStringLiteral("Tiles: %1/%2 | workers %3 | features %4")
                 .arg(completedTiles)
                 .arg(tileCount)
                 .arg(workerCount)
                 .arg(featureCount);
    lines << QStringLiteral("Drawn: %1 | skipped %2").arg(drawnFeatureCount).arg(skippedFeatureCount);
    lines << QStringLiteral("Backend: %1 | preference %2 | hardware %3 | requested %4%5")
                 .arg(backend.isEmpty() ? QStringLiteral("pending") : backend,
                      backendPreference.isEmpty() ? QStringLiteral("Auto") : backendPreference,
                      yesNo(backendHardware), yesNo(hardwareRequested),
                      backendFallback ? QStringLiteral(" | fallback") : QString());
    if (backendFallback && !backendFallbackReason.isEmpty())
        lines << QStringLiteral("Fallback reason: %1").arg(backendFallbackReason);
    if (!backendDiagnostic.isEmpty())
        lines << QStringLiteral("Backend diagnostic: %1").arg(backendDiagnostic);
    for (const Rendering::RenderLayerMetrics& layer : layers) {
        if (layer.drawCallCount == 0 && layer.featureCount == 0 && layer.elapsedMs == 0)
            continue;
        // One multi-argument call, so that a "%" in a layer name stays text.
        lines << QStringLiteral("%1: %2 ms | %3/%4 drawn | %5 skipped | %6 calls")
                     .arg(layer.name, QString::number(layer.elapsedMs), QString::number(layer.drawnCount),
                          QString::number(layer.featureCount), QString::number(layer.skippedCount),
                          QString::number(layer.drawCallCount));
    }

    painter.save();
    QFont font = painter.font();
    font.setPointSize(9);
    const QFontMetrics fontMetrics(font);
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, fontMetrics.horizontalAdvance(line));
    const int lineHeight = fontMetrics.height();
    const QRectF box(10, 10, widest + 16, lineHeight * int(lines.size()) + 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MetricsBoxBackground);
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(font);
    painter.setPen(MetricsBoxText);
    double baseline = box.top() + fontMetrics.ascent() + 8;
    for (const QString& line : lines) {
        painter.drawText(QPointF(box.left() + 8, baseline), line);
        baseline += lineHeight;
    }
    painter.restore();
}

} // namespace Vantrel::Viewer
