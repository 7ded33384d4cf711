#include "core/services/temporal/TemporalCapabilities.h"

#include "core/services/temporal/TemporalJson.h"

namespace Vantrel::Core::Temporal {

QJsonObject TemporalCapabilities::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("enabled"), enabled);
    object.insert(QLatin1String("indexed"), indexed);
    object.insert(QLatin1String("supportsInstant"), supportsInstant);
    object.insert(QLatin1String("supportsInterval"), supportsInterval);
    object.insert(QLatin1String("timeZone"), timeZone);
    object.insert(QLatin1String("mode"),
                  mode == TemporalIndexMode::Interval ? QStringLiteral("interval") : QStringLiteral("instant"));
    object.insert(QLatin1String("startField"), startField);
    object.insert(QLatin1String("endField"), endField);
    object.insert(QLatin1String("indexedFeatureCount"), qint64(indexedFeatureCount));
    object.insert(QLatin1String("nullFeatureCount"), qint64(nullFeatureCount));
    object.insert(QLatin1String("minimumUtc"), TemporalJson::utcText(minimumUtc));
    object.insert(QLatin1String("maximumUtc"), TemporalJson::utcText(maximumUtc));
    return object;
}

} // namespace Vantrel::Core::Temporal
