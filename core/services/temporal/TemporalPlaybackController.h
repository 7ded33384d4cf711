#pragma once

#include "core/services/temporal/TemporalFrameRequest.h"
#include "core/services/temporal/TemporalPlaybackOptions.h"
#include "core/services/temporal/TemporalPlaybackSnapshot.h"
#include "core/services/temporal/TemporalPlaybackState.h"

#include "vantrel.core_export.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

namespace Vantrel::Core::Temporal {

// Moves a time cursor through an extent frame by frame, in step with the
// host's renderer: no clock of its own, the cursor advances only when every
// layer has reported the current frame ready. One thread at a time.
class VANTREL_CORE_EXPORT TemporalPlaybackController
{
public:
    // Throws std::invalid_argument when the options are not valid.
    explicit TemporalPlaybackController(TemporalPlaybackOptions options);

    void play();
    void pause();

    // Throws std::out_of_range for an invalid time or one outside the extent.
    void seek(const QDateTime& time);

    // Throws std::invalid_argument unless the trimmed IDs are non-empty and unique.
    void setLayers(const QList<QString>& ids);

    TemporalFrameRequest beginFrame();

    // True exactly when this report commits the frame; stale, unknown and
    // repeated reports are refused with false.
    bool submitLayerFrame(std::uint64_t generation, const QString& layerId, bool ready,
                          std::int64_t elapsedMilliseconds);

    TemporalPlaybackSnapshot snapshot() const;

    // Lets hosts that render asynchronously drop work for superseded frames.
    bool isCurrentGeneration(std::uint64_t generation) const;

private:
    void advanceCursor();
    void invalidatePendingFrame();
    void updateState();

    TemporalPlaybackOptions options;
    TemporalPlaybackState state = TemporalPlaybackState::Paused;
    TemporalPlaybackState requestedState = TemporalPlaybackState::Paused;
    QList<QString> layerIds;
    QSet<QString> submittedLayers;
    QSet<QString> readyLayers;
    QSet<QString> bufferedLayers;
    std::uint64_t generation = 0;
    QDateTime cursor;
    QDateTime committed;
    std::int64_t frameCostMilliseconds = 0;
    std::uint64_t committedFrameCount = 0;
    std::uint64_t cancelledFrameCount = 0;
    std::uint64_t overBudgetFrameCount = 0;
    bool framePending = false;
    bool frameCommitted = false;
};

} // namespace Vantrel::Core::Temporal
