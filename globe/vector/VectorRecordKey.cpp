#include "globe/vector/VectorRecordKey.h"

#include <charconv>

namespace Vantrel3D::GlobeRuntime {

QString vectorRecordKey(int recordId)
{
    // Written without the locale machinery QString::number goes through,
    // which cost as much as the rest of a point record's decoding.
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof(digits), recordId);
    return QString::fromLatin1(digits, written.ptr - digits);
}

} // namespace Vantrel3D::GlobeRuntime
