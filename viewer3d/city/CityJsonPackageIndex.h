#pragma once

#include <QByteArray>
#include <QJsonArray>

#include <cstdint>

namespace Vantrel3D {

// The validated table of one city package: record entries as stored, where
// the record area ends, the source's EPSG code and the manifest digest.
struct CityJsonPackageIndex {
    QJsonArray records;
    std::int64_t manifestOffset = 0;
    std::int32_t sourceEpsg = 0;
    QByteArray sha256;
};

} // namespace Vantrel3D
