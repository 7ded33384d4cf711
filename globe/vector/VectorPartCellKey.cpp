#include "globe/vector/VectorPartCellKey.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

namespace {

// `value` in 0..99999 as five decimal digits.
void writeFiveDigits(char* at, int value)
{
    for (int i = 4; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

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
    // "cell-v1/100/<column>/<row>", each five digits with leading zeros,
    // written directly: formatting it through QString::arg took a good part
    // of drawing a page of points.
    char key[] = "cell-v1/100/00000/00000";
    writeFiveDigits(key + 12, static_cast<int>(column));
    writeFiveDigits(key + 18, static_cast<int>(row));
    return QString::fromLatin1(key, sizeof(key) - 1);
}

} // namespace Vantrel3D::GlobeRuntime
