#include "core/services/temporal/TemporalPlaybackController.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Vantrel::Core::Temporal {

namespace {

// Durations come from the host unchecked beyond being positive: saturate
// rather than overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

QDateTime utcFromMilliseconds(std::int64_t milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

} // namespace

TemporalPlaybackController::TemporalPlaybackController(TemporalPlaybackOptions playbackOptions)
    : options(std::move(playbackOptions))
{
    if (!options.isValid())
        throw std::invalid_argument("Temporal playback options are invalid.");
    cursor = options.extent.start.toUTC();
}

void TemporalPlaybackController::play()
{
    requestedState = TemporalPlaybackState::Playing;
    updateState();
}

void TemporalPlaybackController::pause()
{
    state = TemporalPlaybackState::Paused;
    requestedState = TemporalPlaybackState::Paused;
}

void TemporalPlaybackController::seek(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    if (!utc.isValid() || utc < options.extent.start || utc > options.extent.end)
        throw std::out_of_range("Temporal seek is outside playback extent.");
    invalidatePendingFrame();
    cursor = utc;
    frameCommitted = false;
    updateState();
}

void TemporalPlaybackController::setLayers(const QList<QString>& ids)
{
    QSet<QString> trimmed;
    trimmed.reserve(ids.size());
    for (const QString& id : ids) {
        const QString key = id.trimmed();
        if (key.isEmpty() || trimmed.contains(key))
            throw std::invalid_argument("Temporal layer IDs must be unique and non-empty.");
        trimmed.insert(key);
    }
    invalidatePendingFrame();
    layerIds = ids;
}

TemporalFrameRequest TemporalPlaybackController::beginFrame()
{
    invalidatePendingFrame();
    ++generation;
    framePending = true;
    submittedLayers.clear();
    readyLayers.clear();
    bufferedLayers.clear();
    frameCostMilliseconds = 0;
    frameCommitted = false;
    updateState();

    TemporalFrameRequest request;
    request.generation = generation;
    request.start = cursor;
    const std::int64_t windowEnd = saturatingAdd(cursor.toMSecsSinceEpoch(), options.windowMilliseconds);
    const std::int64_t extentEnd = options.extent.end.toMSecsSinceEpoch();
    request.end = utcFromMilliseconds(std::min(windowEnd, extentEnd));
    request.layers = layerIds;
    return request;
}

bool TemporalPlaybackController::submitLayerFrame(std::uint64_t frameGeneration, const QString& layerId, bool ready,
                                                  std::int64_t elapsedMilliseconds)
{
    if (!framePending || frameGeneration != generation || !layerIds.contains(layerId)
        || submittedLayers.contains(layerId))
        return false;

    submittedLayers.insert(layerId);
    if (elapsedMilliseconds > 0)
        frameCostMilliseconds = saturatingAdd(frameCostMilliseconds, elapsedMilliseconds);
    if (ready)
        readyLayers.insert(layerId);
    else
        bufferedLayers.insert(layerId);
    updateState();

    if (submittedLayers.size() < layerIds.size() || !bufferedLayers.isEmpty())
        return false;

    framePending = false;
    frameCommitted = true;
    committed = cursor;
    ++committedFrameCount;
    if (frameCostMilliseconds > options.frameBudgetMilliseconds)
        ++overBudgetFrameCount;
    advanceCursor();
    updateState();
    return true;
}

TemporalPlaybackSnapshot TemporalPlaybackController::snapshot() const
{
    TemporalPlaybackSnapshot result;
    result.state = state;
    result.generation = generation;
    result.cursor = cursor;
    result.committed = committed;
    result.layerCount = static_cast<std::int32_t>(layerIds.size());
    result.readyLayerCount = static_cast<std::int32_t>(readyLayers.size());
    result.bufferedLayerCount = static_cast<std::int32_t>(bufferedLayers.size());
    result.frameCostMilliseconds = frameCostMilliseconds;
    result.frameBudgetMilliseconds = options.frameBudgetMilliseconds;
    result.committedFrameCount = committedFrameCount;
    result.cancelledFrameCount = cancelledFrameCount;
    result.overBudgetFrameCount = overBudgetFrameCount;
    result.frameCommitted = frameCommitted;
    return result;
}

bool TemporalPlaybackController::isCurrentGeneration(std::uint64_t frameGeneration) const
{
    return framePending && frameGeneration == generation;
}

void TemporalPlaybackController::advanceCursor()
{
    if (requestedState != TemporalPlaybackState::Playing)
        return;
    const std::int64_t next = saturatingAdd(cursor.toMSecsSinceEpoch(), options.frameStepMilliseconds);
    if (next > options.extent.end.toMSecsSinceEpoch())
        cursor = (options.loop ? options.extent.start : options.extent.end).toUTC();
    else
        cursor = utcFromMilliseconds(next);
}

void TemporalPlaybackController::invalidatePendingFrame()
{
    if (!framePending)
        return;
    ++cancelledFrameCount;
    framePending = false;
}

void TemporalPlaybackController::updateState()
{
    const bool allReported = submittedLayers.size() == layerIds.size();
    if (!bufferedLayers.isEmpty() || (framePending && allReported && readyLayers.size() < layerIds.size()))
        state = TemporalPlaybackState::Buffering;
    else
        state = requestedState;
}

} // namespace Vantrel::Core::Temporal
