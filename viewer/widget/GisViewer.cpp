#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisDefaultSymbolStyles.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderJob.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewerRenderHost.h"
#include "viewer/widget/RenderGenerationState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaType>
#include <QTimer>

#include <chrono>

namespace Vantrel::Viewer {

namespace {

void registerViewerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<GisViewerTool>("GisViewerTool");
        qRegisterMetaType<GisShapePoint>("GisShapePoint");
        qRegisterMetaType<GisExtent>("GisExtent");
        qRegisterMetaType<GisLayer*>("GisLayer*");
        qRegisterMetaType<QRect>("QRect");
        qRegisterMetaType<QPointF>("QPointF");
        qRegisterMetaType<QColor>("QColor");
        qRegisterMetaType<Qt::MouseButton>("Qt::MouseButton");
        qRegisterMetaType<Qt::MouseButtons>("Qt::MouseButtons");
        qRegisterMetaType<Qt::KeyboardModifiers>("Qt::KeyboardModifiers");
        return true;
    }();
    (void)registered;
}

} // namespace

GisViewer::GisViewer(QWidget* parent)
    : QOpenGLWidget(parent),
      m_generationState(std::make_shared<RenderGenerationState>())
{
    registerViewerMetaTypes();
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_MouseTracking, true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);

    m_fpsTimer.start();
    m_interactionClock.start();
    m_screenGeometryCache.setMaxCost(1200000);

    m_renderWorkerPool = std::make_unique<Rendering::RenderWorkerPool>(4);
    m_renderJobHost = std::make_unique<GisViewerRenderHost>(*this);

    m_interactionTimer = new QTimer(this);
    m_interactionTimer->setSingleShot(true);
    m_interactionTimer->setInterval(150);
    connect(m_interactionTimer, &QTimer::timeout, this, [this] { completeInteraction(); });

    m_wheelTimer = new QTimer(this);
    m_wheelTimer->setSingleShot(true);
    connect(m_wheelTimer, &QTimer::timeout, this, [this] { applyPendingWheelZoom(); });

    m_externalTileRefreshTimer = new QTimer(this);
    m_externalTileRefreshTimer->setSingleShot(true);
    m_externalTileRefreshTimer->setInterval(180);
    connect(m_externalTileRefreshTimer, &QTimer::timeout, this, [this] { refreshExternalTiles(); });
}

GisViewer::~GisViewer()
{
    // Callables on other threads must stop posting into a widget that goes.
    {
        std::lock_guard<std::mutex> lock(m_generationState->mutex);
        m_generationState->alive = false;
    }
    m_generationState->generation.fetch_add(1);
    if (m_interactionTimer)
        m_interactionTimer->stop();
    if (m_externalTileRefreshTimer)
        m_externalTileRefreshTimer->stop();
    // A job thread reads the layers, the pool and the host until its end.
    waitForRenderJobsWhileDelivering();
    waitForRenderWorkersWhileDelivering();
    m_renderWorkerPool.reset();
    m_renderJobHost.reset();
    {
        std::lock_guard<std::mutex> lock(m_featureContinuityMutex);
        m_featureContinuityState.clear();
    }
    // Owned layers and shapes die with their lists; the list entries that
    // only reference caller layers are dropped without touching them.
    m_layers.clear();
    m_shapes.clear();
}

void GisViewer::waitForRenderWorkersWhileDelivering()
{
    if (!m_renderWorkerPool)
        return;
    for (;;) {
        if (m_renderWorkerPool->waitUntilIdleFor(std::chrono::milliseconds(1)))
            return;
        // A worker may be blocked on a call into this thread; every posted
        // call of the thread is delivered, not only those of the application.
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}

bool GisViewer::event(QEvent* event)
{
    if (event && event->type() == QEvent::UpdateRequest) {
        emit beforeUpdate();
        const bool result = QOpenGLWidget::event(event);
        emit updateEventOccurred();
        emit afterUpdate();
        return result;
    }
    return QOpenGLWidget::event(event);
}

QSize GisViewer::sizeHint() const
{
    return QSize(900, 600);
}

QSize GisViewer::minimumSizeHint() const
{
    return QSize(240, 160);
}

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

void GisViewer::setExtraInfoText(const QString& text)
{
    if (text == m_extraInfoText)
        return;
    m_extraInfoText = text;
    update();
}

void GisViewer::setUseHardwareAcceleration(bool enabled)
{
    if (enabled == m_useHardwareAcceleration)
        return;
    m_useHardwareAcceleration = enabled;
    resetRenderBackend();
}

void GisViewer::setRenderBackendPreference(int preference)
{
    if (preference == m_renderBackendPreference)
        return;
    m_renderBackendPreference = preference;
    resetRenderBackend();
}

void GisViewer::resetRenderBackend()
{
    // The back-end report is cleared and the workers drop their back ends,
    // so the next frame chooses again.
    m_currentRenderBackendName.clear();
    m_currentRenderBackendHardware = false;
    m_currentRenderBackendFallback = false;
    invalidateRenderCache(true, true);
    if (m_renderWorkerPool)
        m_renderWorkerPool->resetBackends();
    scheduleRender();
}

QString GisViewer::renderBackendPreferenceName() const
{
    return Rendering::renderBackendPreferenceText(m_renderBackendPreference);
}

void GisViewer::setRenderBackendPreferenceName(const QString& name)
{
    QString text = name.trimmed().toLower();
    text.remove(QLatin1Char('_'));
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char(' '));
    int preference = m_renderBackendPreference;
    if (text == QLatin1String("auto"))
        preference = 0;
    else if (text == QLatin1String("qt") || text == QLatin1String("qtpainter") || text == QLatin1String("painter"))
        preference = 1;
    else if (text == QLatin1String("skiacpu") || text == QLatin1String("cpu"))
        preference = 2;
    else if (text == QLatin1String("skiagpu") || text == QLatin1String("gpu"))
        preference = 3;
    setRenderBackendPreference(preference);
}

void GisViewer::setMapBackgroundColor(const QColor& color)
{
    QColor value = color.isValid() ? color : QColor(247, 248, 250);
    value.setAlpha(255);
    if (value == m_mapBackgroundColor)
        return;
    m_mapBackgroundColor = value;
    invalidateRenderCache(true, false);
    update();
}

void GisViewer::setMapStyle(Core::Symbology::GisSymbolTheme theme, bool applyToLayers)
{
    QColor canvas(Core::Symbology::GisDefaultSymbolStyles::canvasColor(theme));
    if (canvas.isValid()) {
        canvas.setAlpha(255);
        m_mapBackgroundColor = canvas;
    }
    if (applyToLayers) {
        for (const LayerEntry& entry : std::as_const(m_layers)) {
            if (auto* vector = dynamic_cast<GisLayerVector*>(entry.layer))
                vector->style() =
                    Core::Symbology::GisDefaultSymbolStyles::styleForShapeType(theme, vector->shapeType());
        }
    }
    invalidateRenderCache(true, true);
    update();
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

void GisViewer::notifyIndexCreating(const QString& layerName)
{
    emit indexCreating(layerName);
}

void GisViewer::notifyIndexCreated(const QString& layerName)
{
    emit indexCreated(layerName);
}

void GisViewer::notifyIndexLoaded(const QString& layerName)
{
    emit indexLoaded(layerName);
}

void GisViewer::queueExternalTileRefresh()
{
    ++m_completedExternalTiles;
    m_externalRefreshPending = true;
    if (!m_externalTileRefreshTimer)
        return;
    const int interval = m_interactionActive ? 320 : (m_renderInProgress ? 240 : 120);
    m_externalTileRefreshTimer->start(interval);
}

void GisViewer::completeInteraction()
{
    m_interactionActive = false;
    requestAsyncRender();
}

void GisViewer::mousePressEvent(QMouseEvent*) {}
void GisViewer::mouseReleaseEvent(QMouseEvent*) {}
void GisViewer::mouseDoubleClickEvent(QMouseEvent*) {}
void GisViewer::mouseMoveEvent(QMouseEvent*) {}
void GisViewer::keyPressEvent(QKeyEvent*) {}

void GisViewer::initializeGL()
{
    // No GL work: drawing goes through the render back ends.
}

void GisViewer::paintGL()
{
    emit beforePaint();
    emit paintEventOccurred();
    emit afterPaint();
}

} // namespace Vantrel::Viewer
