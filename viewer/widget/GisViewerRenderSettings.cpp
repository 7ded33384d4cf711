// The map widget's diagnostic, overlay and spatial-index settings.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Viewer {

bool GisViewer::verboseMode() const
{
    return m_verboseMode;
}

void GisViewer::setVerboseMode(bool verbose)
{
    if (verbose != m_verboseMode) {
        m_verboseMode = verbose;
        m_renderDebugFile = verbose;
        m_renderStepLog = verbose;
    }
    // Passed on even when unchanged: another caller may have moved the
    // process-wide mode since.
    Core::Common::Logger::setMode(verbose ? Core::Common::LoggingMode::Verbose : Core::Common::LoggingMode::None);
}

QString GisViewer::loggingModeName() const
{
    return m_verboseMode ? QStringLiteral("Verbose") : QStringLiteral("None");
}

void GisViewer::setLoggingModeName(const QString& name)
{
    const QString text = name.trimmed().toLower();
    setVerboseMode(text == QLatin1String("verbose") || text == QLatin1String("true") || text == QLatin1String("1"));
}

void GisViewer::setRenderDebugWindow(bool enabled)
{
    if (enabled == m_renderDebugWindow)
        return;
    m_renderDebugWindow = enabled;
    update();
}

void GisViewer::setShowFPS(bool show)
{
    if (show == m_showFps)
        return;
    m_showFps = show;
    update();
}

void GisViewer::setShowExtraInfo(bool show)
{
    if (show == m_showExtraInfo)
        return;
    m_showExtraInfo = show;
    update();
}

void GisViewer::setRenderStepLogPath(const QString& path)
{
    m_renderStepLogPath = path;
    Core::Common::Logger::setLogPath(path);
}

void GisViewer::setRenderMetricsLogPath(const QString& path)
{
    m_renderMetricsLogPath = path;
    Core::Common::Logger::setLogPath(path);
}

void GisViewer::setSpatialIndexType(SpatialIndexType type)
{
    if (type == m_spatialIndexType)
        return;
    m_spatialIndexType = type;
    for (const LayerEntry& entry : std::as_const(m_layers)) {
        if (auto* vector = dynamic_cast<GisLayerVector*>(entry.layer))
            vector->setSpatialIndexType(type);
    }
    invalidateRenderCache(true, false);
    update();
}

QString GisViewer::spatialIndexTypeText(SpatialIndexType type)
{
    switch (static_cast<int>(type)) {
    case 0:
        return QStringLiteral("Linear");
    case 2:
        return QStringLiteral("RTreeHilbert");
    case 3:
        return QStringLiteral("QuadTree");
    default:
        return QStringLiteral("RTree");
    }
}

} // namespace Vantrel::Viewer
