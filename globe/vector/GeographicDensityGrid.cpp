#include "globe/vector/GeographicDensityGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t maxTotal = std::numeric_limits<std::uint64_t>::max();

} // namespace

GeographicDensityGrid::GeographicDensityGrid(std::uint32_t gridLevel, std::uint64_t gridCapacity, Admission admit)
    : admission(std::move(admit))
    , level(gridLevel)
    , capacity(gridCapacity)
{
    if (level >= 25 || capacity < 1 || capacity > (std::uint64_t{1} << 56) - 1) {
        throw std::invalid_argument("Invalid density grid limits");
    }
    if (admission) {
        lease = admission(capacity * 256 + 120);
        if (!lease) {
            throw std::runtime_error("Density grid CPU admission denied.");
        }
    }
}

GeographicDensityGrid::GeographicDensityGrid(const GeographicDensityGrid& other)
    : GeographicDensityGrid(other.level, other.capacity, other.admission)
{
    total = other.total;
    cells = other.cells;
}

GeographicDensityGrid::~GeographicDensityGrid() = default;

bool GeographicDensityGrid::add(double longitude, double latitude, std::uint64_t count)
{
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || latitude < -90.0 || latitude > 90.0 || count == 0
        || count > maxTotal - total) {
        return false;
    }
    double lon = std::fmod(longitude, 360.0);
    if (lon < -180.0) {
        lon += 360.0;
    } else if (lon >= 180.0) {
        lon -= 360.0;
    }
    const double u = (lon + 180.0) / 360.0;
    Cell cell;
    for (;;) {
        const std::uint64_t n = std::uint64_t{1} << level;
        cell.x = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(u * double(n)), n - 1));
        cell.y = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>((latitude + 90.0) / 180.0 * double(n)), n - 1));
        const auto found = cells.find(cell);
        if (found != cells.end()) {
            found->second += count;
            total += count;
            return true;
        }
        // At level 0 every point shares the one cell, so the loop ends there.
        if (cells.size() < capacity || level == 0) {
            break;
        }
        coarsen();
    }
    cells.emplace(cell, count);
    total += count;
    return true;
}

void GeographicDensityGrid::coarsen()
{
    if (level == 0) {
        return;
    }
    std::map<Cell, std::uint64_t> coarser;
    for (const auto& [cell, count] : cells) {
        coarser[Cell{cell.x / 2, cell.y / 2}] += count;
    }
    cells = std::move(coarser);
    --level;
}

bool GeographicDensityGrid::merge(const GeographicDensityGrid& other)
{
    if (other.total > maxTotal - total) {
        return false;
    }
    GeographicDensityGrid copy(*this);
    while (copy.level > other.level) {
        copy.coarsen();
    }
    const double n = static_cast<double>(std::uint64_t{1} << other.level);
    for (const auto& [cell, count] : other.cells) {
        const double longitude = cell.x * 360.0 / n - 180.0 + 180.0 / n;
        const double latitude = cell.y * 180.0 / n - 90.0 + 90.0 / n;
        if (!copy.add(longitude, latitude, count)) {
            return false;
        }
    }
    std::swap(lease, copy.lease);
    level = copy.level;
    total = copy.total;
    cells.swap(copy.cells);
    return true;
}

} // namespace Vantrel3D
