#include "core/services/temporal/TemporalPlaybackSnapshot.h"

#include "core/services/temporal/TemporalJson.h"

namespace Vantrel::Core::Temporal {

namespace {

QString stateName(TemporalPlaybackState state)
{
    switch (state) {
    case TemporalPlaybackState::Playing:
        return QStringLiteral("playing");
    case TemporalPlaybackState::Buffering:
        return QStringLiteral("buffering");
    case TemporalPlaybackState::Paused:
        break;
    }
    return QStringLiteral("paused");
}

} // namespace

QJsonObject TemporalPlaybackSnapshot::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("state"), stateName(state));
    object.insert(QLatin1String("generation"), qint64(generation));
    object.insert(QLatin1String("cursorUtc"), TemporalJson::utcText(cursor));
    object.insert(QLatin1String("committedUtc"), TemporalJson::utcText(committed));
    object.insert(QLatin1String("layerCount"), layerCount);
    object.insert(QLatin1String("readyLayerCount"), readyLayerCount);
    object.insert(QLatin1String("bufferedLayerCount"), bufferedLayerCount);
    object.insert(QLatin1String("frameCostMilliseconds"), qint64(frameCostMilliseconds));
    object.insert(QLatin1String("frameBudgetMilliseconds"), qint64(frameBudgetMilliseconds));
    object.insert(QLatin1String("committedFrameCount"), qint64(committedFrameCount));
    object.insert(QLatin1String("cancelledFrameCount"), qint64(cancelledFrameCount));
    object.insert(QLatin1String("overBudgetFrameCount"), qint64(overBudgetFrameCount));
    object.insert(QLatin1String("frameCommitted"), frameCommitted);
    return object;
}

} // namespace Vantrel::Core::Temporal
