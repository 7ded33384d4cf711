#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel3D {

// Where a scoped read was served from and what it read or wrote.
struct CityJsonDiskReadStats {
    bool hit = false;
    bool written = false;
    bool fromPackage = false;
    std::uint64_t sourceBytes = 0;
    std::uint64_t partBytes = 0;
    QString partPath;
};

} // namespace Vantrel3D
