#include "globe/cells/VectorBatchPublication.h"

#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorLayerState.h"

#include <QObject>
#include <QTimer>

namespace Vantrel3D::GlobeRuntime {

bool pauseVectorBatchPublication(VectorLayerState& layer)
{
    if (!layer.cellStream) {
        return false;
    }
    ++layer.batchEpoch;
    layer.batchBytes = 0;
    layer.batchPageCount = 0;
    layer.cellStream->setSchedulingPaused(true);
    return true;
}

void scheduleVectorBatchPublication(QObject* context, const QString& layerId, std::uint64_t generation,
    std::uint64_t epoch, VectorLayerLookup lookup, std::function<QString()> currentViewKey,
    std::function<void(VectorLayerState&)> publish)
{
    if (context == nullptr || !lookup || !currentViewKey || !publish) {
        return;
    }
    QTimer::singleShot(vectorBatchPublicationDelay, context,
        [layerId, generation, epoch, lookup = std::move(lookup), currentViewKey = std::move(currentViewKey),
            publish = std::move(publish)] {
            const QString viewKey = currentViewKey();
            VectorLayerState* layer = lookup(layerId);
            if (layer == nullptr || layer->layerId != layerId || !layer->viewportStreaming || !layer->cellStream
                || layer->cellStream->generation() != generation || viewKey != layer->cellViewKey
                || layer->batchEpoch != epoch || layer->batchPageCount == 0) {
                return;
            }
            publish(*layer);
        });
}

VectorFrameResumeDecision vectorFrameResumeDecision(
    const VectorLayerState* layer, const VectorFrameResumeToken& token, const VectorFrameState& frame)
{
    if (layer == nullptr || !layer->viewportStreaming || layer->layerId != token.layerId || !layer->cellStream
        || layer->cellStream->generation() != token.streamGeneration || !layer->cellStream->schedulingPaused()
        || layer->batchEpoch != token.batchEpoch || layer->cellViewKey != frame.viewKey) {
        return VectorFrameResumeDecision::Drop;
    }
    if (frame.frameNumber <= token.frameNumber || frame.deferResume) {
        return VectorFrameResumeDecision::Wait;
    }
    return VectorFrameResumeDecision::Resume;
}

void scheduleVectorFrameResume(QObject* context, VectorFrameResumeToken token, VectorLayerLookup lookup,
    std::function<VectorFrameState()> frameState)
{
    if (context == nullptr || !lookup || !frameState) {
        return;
    }
    QTimer::singleShot(vectorFrameResumeInterval, context,
        [context, token = std::move(token), lookup = std::move(lookup), frameState = std::move(frameState)] {
            const VectorFrameState frame = frameState();
            VectorLayerState* layer = lookup(token.layerId);
            switch (vectorFrameResumeDecision(layer, token, frame)) {
            case VectorFrameResumeDecision::Drop:
                return;
            case VectorFrameResumeDecision::Wait:
                scheduleVectorFrameResume(context, token, lookup, frameState);
                return;
            case VectorFrameResumeDecision::Resume:
                layer->cellStream->setSchedulingPaused(false);
                return;
            }
        });
}

} // namespace Vantrel3D::GlobeRuntime
