#include "core/services/temporal/TemporalFrameRequest.h"

#include "core/services/temporal/TemporalJson.h"

#include <QJsonArray>

namespace Vantrel::Core::Temporal {

QJsonObject TemporalFrameRequest::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("generation"), qint64(generation));
    object.insert(QLatin1String("startUtc"), TemporalJson::utcText(start));
    object.insert(QLatin1String("endUtc"), TemporalJson::utcText(end));
    object.insert(QLatin1String("layers"), QJsonArray::fromStringList(layers));
    return object;
}

} // namespace Vantrel::Core::Temporal
