#pragma once

#include "vantrel.globe_export.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Vantrel3D {

// Record counts on a 2^level by 2^level longitude/latitude grid, bounded by
// `capacity` cells: a grid that would grow past it halves its resolution
// instead. Its memory is admitted once, for the full capacity. One thread
// at a time; copy before changing a shared grid.
class VANTREL_GLOBE_EXPORT GeographicDensityGrid {
public:
    using Admission = std::function<std::shared_ptr<void>(std::uint64_t)>;

    struct Cell {
        std::uint32_t x = 0; // column
        std::uint32_t y = 0; // row
        bool operator<(const Cell& other) const { return y != other.y ? y < other.y : x < other.x; }
        bool operator==(const Cell&) const = default;
    };

    // std::invalid_argument "Invalid density grid limits" unless level < 25
    // and 1 <= capacity < 2^56; std::runtime_error "Density grid CPU admission
    // denied." when the admission refuses capacity * 256 + 120 bytes.
    GeographicDensityGrid(std::uint32_t level, std::uint64_t capacity, Admission admission);
    // Takes a lease of its own, and can be refused the same way.
    GeographicDensityGrid(const GeographicDensityGrid& other);
    GeographicDensityGrid& operator=(const GeographicDensityGrid&) = delete;
    ~GeographicDensityGrid();

    // False, with nothing changed, for a non-finite point, a latitude outside
    // -90..90, a count of 0 or a total that would overflow.
    bool add(double longitude, double latitude, std::uint64_t count);
    // Halves the resolution, summing the counts of cells that meet.
    void coarsen();
    // Adds the other grid's cells at their centres; false, with nothing
    // changed, when the totals overflow or a cell cannot be added.
    bool merge(const GeographicDensityGrid& other);

    std::shared_ptr<void> lease;
    Admission admission;
    std::uint32_t level = 0;
    std::uint64_t capacity = 0;
    std::uint64_t total = 0;
    std::map<Cell, std::uint64_t> cells;
};

} // namespace Vantrel3D
