#include "viewer/widget/GisViewer.h"

#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewerRenderHost.h"
#include "viewer/widget/LiveViewers.h"
#include "viewer/render/RenderGenerationState.h"

#include <QMetaType>
#include <QTimer>

// The widget's construction and destruction sit apart from its other members:
// they make and drop the render host, which in turn calls back into the widget.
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
    LiveViewers::add(this, this);
}

GisViewer::~GisViewer()
{
    // From here on a host's handle to this viewer is refused.
    LiveViewers::remove(this);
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
    // Job threads use the widget until their last act: wait for every one.
    waitForRenderJobsToFinish();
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

} // namespace Vantrel::Viewer
