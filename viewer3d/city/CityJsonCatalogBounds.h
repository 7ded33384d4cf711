#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>

namespace Vantrel3D {

// What one LoD of a family needs: distinct vertices and the planner's memory
// estimate (432 bytes per ring vertex reference).
struct CityJsonCatalogLevel {
    std::uint64_t vertices = 0;
    std::uint64_t bytes = 0;
};

// A building family's box in the render frame (height scale 1) and its LoD
// labels, sorted by numeric value. `low`/`high` mean nothing while `empty`.
struct CityJsonCatalogBounds {
    std::array<float, 3> low {0.0F, 0.0F, 0.0F};
    std::array<float, 3> high {0.0F, 0.0F, 0.0F};
    bool empty = true;
    QStringList levels;
    std::map<QString, CityJsonCatalogLevel> levelStats;
};

} // namespace Vantrel3D
