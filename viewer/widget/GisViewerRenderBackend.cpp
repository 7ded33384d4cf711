// The map widget's render back-end settings, their texts and parsers, the
// record of the back end in use and the back-end report.
#include "viewer/widget/GisViewer.h"

#include "viewer/render/RenderBackendSelection.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/RenderWorkerPool.h"

#include <QXmlStreamAttributes>

namespace Vantrel::Viewer {

namespace {

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

GisViewer::RenderBackendPreference GisViewer::parseRenderBackendPreferenceText(const QString& text,
                                                                               RenderBackendPreference fallback)
{
    QString key = text.trimmed().toLower();
    key.remove(QLatin1Char('_'));
    key.remove(QLatin1Char('-'));
    key.remove(QLatin1Char(' '));
    if (key == QLatin1String("auto"))
        return RenderBackendPreference::Auto;
    if (key == QLatin1String("qt") || key == QLatin1String("qtpainter") || key == QLatin1String("painter"))
        return RenderBackendPreference::QtPainter;
    if (key == QLatin1String("skiacpu") || key == QLatin1String("cpu"))
        return RenderBackendPreference::SkiaCpu;
    if (key == QLatin1String("skiagpu") || key == QLatin1String("gpu"))
        return RenderBackendPreference::SkiaGpu;
    return fallback;
}

GisViewer::RenderBackendPreference GisViewer::parseRenderBackendPreferenceAttribute(
    const QXmlStreamAttributes& attributes, const QString& name, RenderBackendPreference fallback)
{
    const QString value = attributes.value(name).toString();
    return value.isEmpty() ? fallback : parseRenderBackendPreferenceText(value, fallback);
}

QString GisViewer::renderBackendPreferenceText(RenderBackendPreference preference)
{
    switch (preference) {
    case RenderBackendPreference::QtPainter:
        return QStringLiteral("QtPainter");
    case RenderBackendPreference::SkiaCpu:
        return QStringLiteral("SkiaCpu");
    case RenderBackendPreference::SkiaGpu:
        return QStringLiteral("SkiaGpu");
    default:
        return QStringLiteral("Auto");
    }
}

QString GisViewer::renderBackendPreferenceDisplayText(RenderBackendPreference preference)
{
    switch (preference) {
    case RenderBackendPreference::QtPainter:
        return QStringLiteral("Qt Painter");
    case RenderBackendPreference::SkiaCpu:
        return QStringLiteral("Skia CPU");
    case RenderBackendPreference::SkiaGpu:
        return QStringLiteral("Skia GPU");
    default:
        return QStringLiteral("Auto");
    }
}

QString GisViewer::renderBackendPreferenceName() const
{
    return renderBackendPreferenceText(m_renderBackendPreference);
}

void GisViewer::setRenderBackendPreference(RenderBackendPreference preference)
{
    if (preference == m_renderBackendPreference)
        return;
    m_renderBackendPreference = preference;
    applyRenderBackendChange(QStringLiteral("backend_preference"));
}

void GisViewer::setRenderBackendPreferenceName(const QString& name)
{
    setRenderBackendPreference(parseRenderBackendPreferenceText(name, m_renderBackendPreference));
}

void GisViewer::setUseHardwareAcceleration(bool enabled)
{
    if (enabled == m_useHardwareAcceleration)
        return;
    m_useHardwareAcceleration = enabled;
    applyRenderBackendChange(QStringLiteral("hardware_acceleration"));
}

void GisViewer::applyRenderBackendChange(const QString& reason)
{
    writeRendererStateLog(QStringLiteral("changed"), reason, m_currentRenderBackendName,
                          m_currentRenderBackendHardware, m_currentRenderBackendFallback);
    m_currentRenderBackendName.clear();
    m_currentRenderBackendHardware = false;
    m_currentRenderBackendFallback = false;
    // The new generation cancels running renders and the tile cache holds
    // tiles of the old back end; layer images stay valid.
    invalidateRenderCache(true, false);
    // Blocks until every worker has dropped its back end; render code never
    // waits on this thread, so this cannot deadlock.
    if (m_renderWorkerPool)
        m_renderWorkerPool->resetWorkerBackends();
    scheduleRender();
}

void GisViewer::updateCurrentRenderBackend(const QString& backendName, bool hardware, bool fallback)
{
    if (backendName == m_currentRenderBackendName && hardware == m_currentRenderBackendHardware
        && fallback == m_currentRenderBackendFallback)
        return;
    m_currentRenderBackendName = backendName;
    m_currentRenderBackendHardware = hardware;
    m_currentRenderBackendFallback = fallback;
    writeRendererStateLog(QStringLiteral("resolved"), QStringLiteral("backend_selected"), backendName, hardware,
                          fallback);
    emit renderBackendChanged(backendName, hardware, fallback);
}

QList<QString> GisViewer::renderBackendDiagnostics() const
{
    QList<QString> lines;
    lines.append(QStringLiteral("Requested hardware acceleration: %1").arg(trueFalse(m_useHardwareAcceleration)));
    lines.append(QStringLiteral("Render backend preference: %1")
                     .arg(renderBackendPreferenceDisplayText(m_renderBackendPreference)));
    lines.append(QStringLiteral("Current render backend: %1")
                     .arg(m_currentRenderBackendName.isEmpty() ? QStringLiteral("pending")
                                                               : m_currentRenderBackendName));
    if (m_lastRenderMetrics) {
        QString name;
        QString diagnostic;
        QString fallbackReason;
        bool hardware = false;
        bool fallback = false;
        bool requested = false;
        {
            std::lock_guard<std::mutex> lock(m_lastRenderMetrics->mutex);
            name = m_lastRenderMetrics->backend;
            diagnostic = m_lastRenderMetrics->backendDiagnostic;
            fallbackReason = m_lastRenderMetrics->backendFallbackReason;
            hardware = m_lastRenderMetrics->backendHardware;
            fallback = m_lastRenderMetrics->backendFallback;
            requested = m_lastRenderMetrics->hardwareRequested;
        }
        if (!name.isEmpty())
            lines.append(QStringLiteral("Last render backend: %1 | hardware=%2 | fallback=%3 | requestedHardware=%4")
                             .arg(name, trueFalse(hardware), trueFalse(fallback), trueFalse(requested)));
        if (!diagnostic.isEmpty())
            lines.append(QStringLiteral("Last backend diagnostic: %1").arg(diagnostic));
        if (!fallbackReason.isEmpty())
            lines.append(QStringLiteral("Last fallback reason: %1").arg(fallbackReason));
    }
    for (const Rendering::RenderBackendAvailability& entry : Rendering::renderBackendAvailabilityReport())
        lines.append(QStringLiteral("%1 | available=%2 | hardware=%3 | %4")
                         .arg(entry.name, trueFalse(entry.available), trueFalse(entry.hardware), entry.detail));
    return lines;
}

} // namespace Vantrel::Viewer
