#pragma once

// Paces the publication of freshly loaded cell pages: pages gather into a
// batch published after a short delay, and a stream paused for publication
// loads on only after the host presented a newer frame. The timers are bound
// to a context object of the host, so they die with it, and they reach a
// layer only through the host's lookup, acting only while layer id, stream
// generation, batch epoch and view key all still match.

#include "vantrel.globe_export.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

class QObject;

namespace Vantrel3D::GlobeRuntime {

struct VectorLayerState;

struct VectorFrameResumeToken {
    QString layerId;
    std::uint64_t streamGeneration = 0; // the stream's generation when scheduled
    std::uint64_t frameNumber = 0;      // the host's frame counter when scheduled
    std::uint64_t batchEpoch = 0;
};

// What the host shows now.
struct VectorFrameState {
    QString viewKey;
    std::uint64_t frameNumber = 0; // frames presented so far
    bool deferResume = false;      // keep waiting, e.g. during a camera drag
};

enum class VectorFrameResumeDecision : int {
    Drop = 0,
    Wait = 1,
    Resume = 2,
};

inline constexpr std::chrono::milliseconds vectorBatchPublicationDelay{80};
inline constexpr std::chrono::milliseconds vectorFrameResumeInterval{16};

using VectorLayerLookup = std::function<VectorLayerState*(const QString& layerId)>;

// Starts a new batch: raises the epoch, empties the batch and pauses the
// stream. False for a layer without stream.
VANTREL_GLOBE_EXPORT bool pauseVectorBatchPublication(VectorLayerState& layer);

// Calls `publish` after the batch delay if the batch is still the current one
// and holds pages. Does nothing with a null context or an empty function.
VANTREL_GLOBE_EXPORT void scheduleVectorBatchPublication(QObject* context, const QString& layerId,
    std::uint64_t generation, std::uint64_t epoch, VectorLayerLookup lookup, std::function<QString()> currentViewKey,
    std::function<void(VectorLayerState&)> publish);

// Checks the token against the host's frame every resume interval, until the
// stream is resumed or the token is stale.
VANTREL_GLOBE_EXPORT void scheduleVectorFrameResume(QObject* context, VectorFrameResumeToken token,
    VectorLayerLookup lookup, std::function<VectorFrameState()> frameState);

VANTREL_GLOBE_EXPORT VectorFrameResumeDecision vectorFrameResumeDecision(
    const VectorLayerState* layer, const VectorFrameResumeToken& token, const VectorFrameState& frame);

} // namespace Vantrel3D::GlobeRuntime
