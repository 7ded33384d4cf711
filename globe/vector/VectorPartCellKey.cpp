#include "globe/vector/VectorPartCellKey.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

QString vectorPartCellKey(const Vec3& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!std::isfinite(length) || length < 1e-12) {
        return {};
    }
    constexpr double degreesPerRadian = 180.0 / std::numbers::pi;
    double lon = std::atan2(v.y, v.x) * degreesPerRadian;
    const double lat = std::asin(std::clamp(v.z / length, -1.0, 1.0)) * degreesPerRadian;
    if (lon >= 180.0) {
        lon = -180.0;
    }
    const double column = std::clamp(std::floor((lon + 180.0) * 100.0), 0.0, 35999.0);
    const double row = std::clamp(std::floor((lat + 90.0) * 100.0), 0.0, 17999.0);
    return QStringLiteral("cell-v1/100/%1/%2")
        .arg(static_cast<int>(column), 5, 10, QLatin1Char('0'))
        .arg(static_cast<int>(row), 5, 10, QLatin1Char('0'));
}

} // namespace Vantrel3D::GlobeRuntime
