#pragma once

#include "core/services/temporal/TemporalPlaybackState.h"

#include "vantrel.core_export.h"

#include <QDateTime>
#include <QJsonObject>

#include <cstdint>

namespace Vantrel::Core::Temporal {

struct VANTREL_CORE_EXPORT TemporalPlaybackSnapshot
{
    TemporalPlaybackState state = TemporalPlaybackState::Paused;
    std::uint64_t generation = 0;
    QDateTime cursor;
    QDateTime committed;
    std::int32_t layerCount = 0;
    std::int32_t readyLayerCount = 0;
    std::int32_t bufferedLayerCount = 0;
    std::int64_t frameCostMilliseconds = 0;
    std::int64_t frameBudgetMilliseconds = 0;
    std::uint64_t committedFrameCount = 0;
    std::uint64_t cancelledFrameCount = 0;
    std::uint64_t overBudgetFrameCount = 0;
    bool frameCommitted = false;

    // Times in UTC; "committedUtc" is empty until a frame has committed.
    QJsonObject toJson() const;
};

} // namespace Vantrel::Core::Temporal
