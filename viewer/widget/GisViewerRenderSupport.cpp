#include "viewer/widget/GisViewer.h"

#include "core/layers/layers/GisLayerRaster.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/symbology/GisSymbolRenderer.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/render/RenderContext.h"
#include "viewer/render/RenderGenerationState.h"

#include <QMetaObject>
#include <QPointer>

namespace Vantrel::Viewer {

namespace {

// The cancellation rule shared by the job checks and the cache preparation.
bool generationCancels(int current, const Rendering::RenderContext& context)
{
    const int c = context.generation;
    if (current == c)
        return false;
    const int lag = current - c;
    if (context.obsoletePreview && lag >= 0)
        return lag > context.obsoletePreviewGap;
    return true;
}

// Posts `body` to the viewer's thread while the viewer lives. The check and
// the post happen under the state's mutex, which the destructor takes before
// anything is torn down; the body checks the guarded pointer again on the
// GUI thread.
void postToViewer(const std::weak_ptr<RenderGenerationState>& weakState, GisViewer* viewer,
                  const QPointer<GisViewer>& guard, std::function<void(GisViewer&)> body)
{
    const std::shared_ptr<RenderGenerationState> state = weakState.lock();
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->alive)
        return;
    QMetaObject::invokeMethod(
        viewer,
        [guard, weakState, body = std::move(body)] {
            const std::shared_ptr<RenderGenerationState> live = weakState.lock();
            if (!guard || !live)
                return;
            {
                std::lock_guard<std::mutex> aliveLock(live->mutex);
                if (!live->alive)
                    return;
            }
            body(*guard);
        },
        Qt::QueuedConnection);
}

// Posts `body`, which runs only while the render generation still equals
// `generation`: work of an older frame must not reach the widget.
void postIfGeneration(const std::weak_ptr<RenderGenerationState>& weakState, GisViewer* viewer,
                      const QPointer<GisViewer>& guard, int generation, std::function<void(GisViewer&)> body)
{
    postToViewer(weakState, viewer, guard, [generation, body = std::move(body)](GisViewer& target) {
        if (target.renderGeneration() == generation)
            body(target);
    });
}

} // namespace

bool GisViewer::isAcceptingPostedCalls() const
{
    std::lock_guard<std::mutex> lock(m_generationState->mutex);
    return m_generationState->alive;
}

bool GisViewer::isRenderCancelled(const RenderContext& context) const
{
    return generationCancels(renderGeneration(), context);
}

bool GisViewer::canUseRenderContextForObsoletePreview(const RenderContext& context) const
{
    const int g = renderGeneration();
    if (g == context.generation)
        return true;
    const int lag = g - context.generation;
    return context.obsoletePreview && lag >= 0 && lag <= context.obsoletePreviewGap && size() == context.size
        && context.layerCacheSignature == renderLayerCacheSignature();
}

bool GisViewer::hasVisibleRasterLayer() const
{
    const double s = scale();
    for (const LayerEntry& entry : m_layers) {
        if (dynamic_cast<const Core::Layers::GisLayerRaster*>(entry.layer) && entry.layer->isVisibleAtScale(s))
            return true;
    }
    return false;
}

bool GisViewer::hasVisibleFileRasterLayer() const
{
    const double s = scale();
    for (const LayerEntry& entry : m_layers) {
        if (dynamic_cast<const Core::Layers::GisLayerRaster*>(entry.layer)
            && !dynamic_cast<const Formats::Raster::Xyz::GisLayerXYZ*>(entry.layer)
            && entry.layer->isVisibleAtScale(s))
            return true;
    }
    return false;
}

bool GisViewer::hasVisibleNonFileRasterLayer() const
{
    const double s = scale();
    for (const LayerEntry& entry : m_layers) {
        if (entry.layer && entry.layer->isVisibleAtScale(s)
            && (!dynamic_cast<const Core::Layers::GisLayerRaster*>(entry.layer)
                || dynamic_cast<const Formats::Raster::Xyz::GisLayerXYZ*>(entry.layer)))
            return true;
    }
    return false;
}

bool GisViewer::hasVisibleLabels(const RenderContext& context) const
{
    for (const LayerEntry& entry : std::as_const(context.layers)) {
        if (dynamic_cast<const Core::Layers::GisLayerVector*>(entry.layer) && entry.layer->isVisibleAtScale(context.scale)
            && layerLabelsVisible(*entry.layer, context.scale))
            return true;
    }
    return false;
}

bool GisViewer::hasInformativeLabelText(const QString& text)
{
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            return true;
    }
    return false;
}

bool GisViewer::layerUsesFeatureDependentSymbology(const GisLayerVector& layer) const
{
    const Core::Symbology::GisSymbolRenderer* renderer = layer.symbolRenderer();
    return renderer && renderer->usesFeatureAttributes();
}

void GisViewer::prepareRenderCaches(const RenderContext& context) const
{
    // Runs on the GUI thread when a job starts and again on the job's thread
    // before tiling (then a check only); a superseded job stops at the next
    // layer.
    for (const LayerEntry& entry : context.layers) {
        if (isRenderCancelled(context))
            return;
        auto* vector = dynamic_cast<GisLayerVector*>(entry.layer);
        if (vector && vector->isVisibleAtScale(context.scale) && vector->useSpatialIndex())
            vector->buildSpatialIndex();
    }
}

GisExtent GisViewer::tileWorldExtent(const RenderContext& context, const QRect& tileRect) const
{
    const double s = context.scale;
    if (s <= 0.0)
        return context.extent;
    const double ox = context.horizontalPadding;
    const double oy = context.verticalPadding;
    const double xMin = context.extent.xMin();
    const double yMax = context.extent.yMax();
    return GisExtent(xMin + (tileRect.left() - 8 - ox) / s, yMax - (tileRect.bottom() + 8 - oy) / s,
                     xMin + (tileRect.right() + 8 - ox) / s, yMax - (tileRect.top() - 8 - oy) / s);
}

GisViewer::ViewportQueryCallbacks GisViewer::viewportQueryCallbacks(int generation) const
{
    const std::weak_ptr<RenderGenerationState> weakState = m_generationState;
    ViewportQueryCallbacks callbacks;
    callbacks.isCancelled = [weakState, generation] {
        const std::shared_ptr<RenderGenerationState> state = weakState.lock();
        return !state || state->generation.load() != generation;
    };
    callbacks.batchReady = renderRetryPoster(generation);
    return callbacks;
}

std::function<void()> GisViewer::generationGuardedCall(int generation, std::function<void(GisViewer&)> body) const
{
    const std::weak_ptr<RenderGenerationState> weakState = m_generationState;
    GisViewer* self = const_cast<GisViewer*>(this);
    const QPointer<GisViewer> guard(self);
    return [weakState, self, guard, generation, body = std::move(body)] {
        postIfGeneration(weakState, self, guard, generation, body);
    };
}

void GisViewer::postRenderMessage(std::function<void(GisViewer&)> body) const
{
    postToViewer(m_generationState, const_cast<GisViewer*>(this), QPointer<GisViewer>(const_cast<GisViewer*>(this)),
                 std::move(body));
}

std::function<void()> GisViewer::renderRetryPoster(int generation) const
{
    return generationGuardedCall(generation, [](GisViewer& viewer) { viewer.requestAsyncRender(); });
}

std::function<void(int)> GisViewer::drawingProgressPoster(int generation) const
{
    const std::weak_ptr<RenderGenerationState> weakState = m_generationState;
    GisViewer* self = const_cast<GisViewer*>(this);
    const QPointer<GisViewer> guard(self);
    return [weakState, self, guard, generation](int percent) {
        postIfGeneration(weakState, self, guard, generation, [percent](GisViewer& viewer) {
            emit viewer.drawingProgressChanged(percent, QStringLiteral("Drawing... %p%"));
        });
    };
}

std::function<void()> GisViewer::tileReadyCallback() const
{
    const std::weak_ptr<RenderGenerationState> weakState = m_generationState;
    GisViewer* self = const_cast<GisViewer*>(this);
    const QPointer<GisViewer> guard(self);
    return [weakState, self, guard] {
        postToViewer(weakState, self, guard, [](GisViewer& viewer) { viewer.queueExternalTileRefresh(); });
    };
}

} // namespace Vantrel::Viewer
