#include "ai/runtime/AiVlmGeoExtent.h"

#include <QJsonArray>

#include <cmath>

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiVlmGeoExtent::AiVlmGeoExtent() = default;
AiVlmGeoExtent::AiVlmGeoExtent(const AiVlmGeoExtent&) = default;
AiVlmGeoExtent::AiVlmGeoExtent(AiVlmGeoExtent&&) noexcept = default;
AiVlmGeoExtent& AiVlmGeoExtent::operator=(const AiVlmGeoExtent&) = default;
AiVlmGeoExtent& AiVlmGeoExtent::operator=(AiVlmGeoExtent&&) noexcept = default;
AiVlmGeoExtent::~AiVlmGeoExtent() = default;

bool AiVlmGeoExtent::isValid() const
{
    return std::isfinite(minimumX) && std::isfinite(minimumY) && std::isfinite(maximumX)
        && std::isfinite(maximumY) && maximumX >= minimumX && maximumY >= minimumY;
}

QJsonObject AiVlmGeoExtent::toGeoJsonPolygon() const
{
    const auto position = [](double x, double y) { return QJsonArray{x, y}; };
    const QJsonArray ring{position(minimumX, minimumY), position(maximumX, minimumY), position(maximumX, maximumY),
                          position(minimumX, maximumY), position(minimumX, minimumY)};
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Polygon")},
                       {QStringLiteral("coordinates"), QJsonArray{QJsonValue(ring)}}};
}

} // namespace Vantrel::AI
