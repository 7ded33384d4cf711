#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One structural-metadata property table: row f holds feature f's values.
// Built once, then shared read-only.
struct GltfPropertyTable {
    QString className;
    QString name;
    std::vector<QJsonObject> rows;
    std::uint64_t cpuBytes = 0;
};

} // namespace Vantrel3D
