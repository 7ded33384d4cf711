#pragma once

#include <QJsonValue>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace Vantrel3D::cityjson_detail {

[[noreturn]] inline void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// Calls the caller's cancel check when there is one; it throws to stop.
inline void poll(const std::function<void()>& cancel)
{
    if (cancel)
        cancel();
}

// A JSON number that is finite, non-negative, integral and below `limit`:
// the one rule for vertex, template and semantic indices.
inline bool isIndexBelow(const QJsonValue& value, double limit)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number >= 0.0 && std::floor(number) == number && number < limit;
}

} // namespace Vantrel3D::cityjson_detail
