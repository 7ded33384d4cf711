#pragma once

#include <QJsonValue>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// A record's boundaries with every record vertex index replaced by its
// merged index. `budget` counts values over the whole read. Throws
// std::invalid_argument past 8 levels, 1,000,000 values or a bad index.
QJsonValue remapPackageBoundaries(const QJsonValue& value, int depth, const std::vector<std::uint64_t>& merged,
    std::uint64_t& budget, const std::function<void()>& cancel);

} // namespace Vantrel3D
