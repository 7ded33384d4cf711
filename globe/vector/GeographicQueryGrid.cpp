#include "globe/vector/GeographicQueryGrid.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

// Columns and rows of a coarse level; level 0 is the base grid.
std::int64_t coarseColumns(std::uint32_t level)
{
    const std::int64_t side = std::int64_t{1} << level;
    return (side + 35999) / side;
}

std::int64_t coarseRows(std::uint32_t level)
{
    const std::int64_t side = std::int64_t{1} << level;
    return (side + 17999) / side;
}

bool overlaps(const GeoBox& a, const GeoBox& b)
{
    return a.east > b.west && b.east > a.west && a.north > b.south && b.north > a.south;
}

double wrappedWest(double west)
{
    double w = std::fmod(west + 180.0, 360.0);
    if (w < 0.0) {
        w += 360.0;
    }
    return w - 180.0;
}

bool validBox(const GeoBox& box)
{
    return std::isfinite(box.west) && std::isfinite(box.south) && std::isfinite(box.east)
        && std::isfinite(box.north) && box.south >= -90.0 && box.south < box.north && box.north <= 90.0
        && box.west < box.east && box.east - box.west <= 360.0;
}

} // namespace

GeoBox queryCellBounds(const GeographicQueryCell& cell)
{
    if (cell.coarseLevel != 0) {
        const std::uint32_t k = cell.coarseLevel;
        if (cell.fineLevel != 0 || k > 16 || cell.x < 0 || cell.y < 0 || cell.x >= coarseColumns(k)
            || cell.y >= coarseRows(k)) {
            throw std::invalid_argument("Invalid coarse geographic query cell");
        }
        const double size = static_cast<double>(1u << k) / 100.0;
        return GeoBox{cell.x * size - 180.0, cell.y * size - 90.0, std::min((cell.x + 1) * size - 180.0, 180.0),
            std::min((cell.y + 1) * size - 90.0, 90.0)};
    }
    const std::uint32_t level = cell.fineLevel;
    if (level > 6 || cell.x < 0 || cell.y < 0 || cell.x >= (36000ll << level) || cell.y >= (18000ll << level)) {
        throw std::invalid_argument("Invalid geographic query cell");
    }
    const double n = 100.0 * static_cast<double>(1u << level);
    return GeoBox{cell.x / n - 180.0, cell.y / n - 90.0, (cell.x + 1) / n - 180.0, (cell.y + 1) / n - 90.0};
}

QJsonArray cellBoundsJson(const GeographicQueryCell& cell)
{
    const GeoBox box = queryCellBounds(cell);
    return QJsonArray{box.west, box.south, box.east, box.north};
}

std::vector<GeoBox> wrapLonLatBounds(const GeoBox& box)
{
    if (!validBox(box)) {
        return {};
    }
    const double width = box.east - box.west;
    if (width == 360.0) {
        return {GeoBox{-180.0, box.south, 180.0, box.north}};
    }
    const double w = wrappedWest(box.west);
    const double e = w + width;
    if (e <= 180.0) {
        return {GeoBox{w, box.south, e, box.north}};
    }
    return {GeoBox{w, box.south, 180.0, box.north}, GeoBox{-180.0, box.south, e - 360.0, box.north}};
}

std::vector<GeographicQueryCell> fineCellsAtLevel(const GeoBox& box, std::uint32_t level, std::uint64_t limit)
{
    if (level > 6 || !validBox(box)) {
        return {};
    }
    const double n = 100.0 * static_cast<double>(1u << level);
    const std::int64_t rows = 18000ll << level;
    const std::int64_t columns = 36000ll << level;
    const double w = wrappedWest(box.west);
    const double e = w + (box.east - box.west);
    const auto x0 = static_cast<std::int32_t>(std::floor((w + 180.0) * n));
    const auto x1 = static_cast<std::int32_t>(std::floor((e + 180.0) * n));
    const auto y0 = static_cast<std::int32_t>(std::min<double>(std::floor((box.south + 90.0) * n), double(rows - 1)));
    const auto y1 = static_cast<std::int32_t>(std::min<double>(std::floor((box.north + 90.0) * n), double(rows - 1)));
    // 64-bit: a world box at a fine level needs about 1e10 cells, which
    // wraps round in 32 bits and could slip under the limit.
    const std::uint64_t count = static_cast<std::uint64_t>(std::int64_t{x1} - x0 + 1)
        * static_cast<std::uint64_t>(std::int64_t{y1} - y0 + 1);
    if (count > limit) {
        return {};
    }
    std::vector<GeographicQueryCell> cells;
    cells.reserve(static_cast<std::size_t>(count));
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            cells.push_back(GeographicQueryCell{static_cast<int>(x % columns), static_cast<int>(y), level, 0});
        }
    }
    return cells;
}

std::vector<GeographicQueryCell> planFineCells(
    const GeoBox& box, int firstLimit, int refineLimit, std::uint32_t maxLevel)
{
    if (maxLevel > 6 || firstLimit < 1 || firstLimit > 4096 || refineLimit <= 0 || refineLimit > firstLimit
        || wrapLonLatBounds(box).empty()) {
        return {};
    }
    std::vector<GeographicQueryCell> cells = fineCellsAtLevel(box, 0, static_cast<std::uint64_t>(firstLimit));
    if (cells.empty()) {
        return {};
    }
    for (std::uint32_t level = 1; level <= maxLevel; ++level) {
        std::vector<GeographicQueryCell> next = fineCellsAtLevel(box, level, static_cast<std::uint64_t>(refineLimit));
        if (next.empty()) {
            break;
        }
        cells = std::move(next);
    }
    return cells;
}

std::vector<GeographicQueryCell> coverQueryCells(const GeoBox& box, int limit, int maxCoarseLevel)
{
    if (limit < 1 || limit > 4096 || maxCoarseLevel < 1 || maxCoarseLevel > 16) {
        return {};
    }
    const std::vector<GeoBox> parts = wrapLonLatBounds(box);
    if (parts.empty()) {
        return {};
    }
    std::vector<GeographicQueryCell> fine = planFineCells(box, limit, std::min(limit, 25), 6);
    if (!fine.empty()) {
        return fine;
    }
    for (std::uint32_t k = 1; k <= static_cast<std::uint32_t>(maxCoarseLevel); ++k) {
        const double n = 100.0 / static_cast<double>(1u << k);
        const std::int64_t columns = coarseColumns(k);
        const std::int64_t rows = coarseRows(k);
        std::set<std::pair<std::int64_t, std::int64_t>> cells; // (row, column)
        bool fits = true;
        for (const GeoBox& part : parts) {
            const auto clampTo = [](double value, std::int64_t count) {
                return std::min(static_cast<std::int64_t>(std::floor(value)), count - 1);
            };
            const std::int64_t c0 = clampTo((part.west + 180.0) * n, columns);
            const std::int64_t c1 = clampTo((part.east + 180.0) * n, columns);
            const std::int64_t r0 = clampTo((part.south + 90.0) * n, rows);
            const std::int64_t r1 = clampTo((part.north + 90.0) * n, rows);
            for (std::int64_t r = r0; r <= r1 && fits; ++r) {
                for (std::int64_t c = c0; c <= c1; ++c) {
                    cells.emplace(r, c);
                    if (cells.size() > static_cast<std::size_t>(limit)) {
                        fits = false;
                        break;
                    }
                }
            }
            if (!fits) {
                break;
            }
        }
        if (!fits) {
            continue;
        }
        std::vector<GeographicQueryCell> result;
        result.reserve(cells.size());
        for (const auto& [row, column] : cells) {
            result.push_back(GeographicQueryCell{static_cast<int>(column), static_cast<int>(row), 0, k});
        }
        return result;
    }
    return {};
}

bool splitCoarseCell(std::vector<GeographicQueryCell>& cells, std::size_t index, int limit)
{
    if (index >= cells.size() || limit < 1 || limit > 4096 || cells.size() > static_cast<std::size_t>(limit)
        || cells[index].coarseLevel == 0) {
        return false;
    }
    const GeographicQueryCell parent = cells[index];
    try {
        const GeoBox box = queryCellBounds(parent);
        for (std::size_t j = 0; j < cells.size(); ++j) {
            if (j != index && overlaps(box, queryCellBounds(cells[j]))) {
                return false;
            }
        }
    } catch (const std::invalid_argument&) {
        return false;
    }
    const std::uint32_t level = parent.coarseLevel - 1;
    const std::int64_t columns = level == 0 ? 36000 : coarseColumns(level);
    const std::int64_t rows = level == 0 ? 18000 : coarseRows(level);
    std::vector<GeographicQueryCell> children;
    const std::int64_t x = std::int64_t{parent.x} * 2;
    const std::int64_t y = std::int64_t{parent.y} * 2;
    for (const auto& [cx, cy] : {std::pair{x, y}, std::pair{x + 1, y}, std::pair{x, y + 1}, std::pair{x + 1, y + 1}}) {
        if (cx < columns && cy < rows) {
            children.push_back(GeographicQueryCell{static_cast<int>(cx), static_cast<int>(cy), 0, level});
        }
    }
    if (cells.size() - 1 + children.size() > static_cast<std::size_t>(limit)) {
        return false;
    }
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(index));
    cells.insert(cells.end(), children.begin(), children.end());
    return true;
}

bool refineQueryCells(std::vector<GeographicQueryCell>& cells, const std::vector<GeographicQueryCell>& previousCells,
    int limit)
{
    if (previousCells.size() > 4096) {
        throw std::invalid_argument("Previous refinement plan exceeds cell limit");
    }
    for (const GeographicQueryCell& cell : cells) {
        queryCellBounds(cell);
    }
    for (const GeographicQueryCell& cell : previousCells) {
        queryCellBounds(cell);
    }
    if (previousCells.empty()) {
        return false;
    }
    bool changed = false;
    for (const GeographicQueryCell& previous : previousCells) {
        if (previous.fineLevel != 0) {
            continue;
        }
        std::size_t index = 0;
        while (index < cells.size()) {
            const GeographicQueryCell& current = cells[index];
            if (current.coarseLevel > previous.coarseLevel) {
                const std::uint32_t shift = current.coarseLevel - previous.coarseLevel;
                if ((previous.x >> shift) == current.x && (previous.y >> shift) == current.y
                    && splitCoarseCell(cells, index, limit)) {
                    changed = true;
                    continue; // the same index now holds the next cell
                }
            }
            ++index;
        }
    }
    return changed;
}

} // namespace Vantrel3D::GlobeRuntime
