#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel3D {

// How many geometries one object has at one LoD.
struct CityJsonPartIndexEntry {
    QString objectId;
    QString lod;
    std::uint64_t geometryCount = 0;
};

} // namespace Vantrel3D
