#include "globe/cells/GeographicQueryCell.h"

#include "globe/cells/VectorCellKeys.h"

#include <QJsonValue>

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

bool fourDoubles(const QJsonArray& bounds)
{
    if (bounds.size() != 4) {
        return false;
    }
    return std::all_of(bounds.begin(), bounds.end(), [](const QJsonValue& value) { return value.isDouble(); });
}

GeoBox boxOf(const QJsonArray& bounds)
{
    return GeoBox{bounds[0].toDouble(), bounds[1].toDouble(), bounds[2].toDouble(), bounds[3].toDouble()};
}

QList<QString> sortedKeys(const std::vector<GeographicQueryCell>& cells)
{
    QList<QString> keys;
    keys.reserve(static_cast<qsizetype>(cells.size()));
    for (const GeographicQueryCell& cell : cells) {
        keys.append(vectorCellKey(cell));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool overlaps(const GeoBox& a, const GeoBox& b)
{
    return a.east > b.west && b.east > a.west && a.north > b.south && b.north > a.south;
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

QList<QString> queryCellKeys(const QJsonArray& bounds)
{
    if (!fourDoubles(bounds)) {
        return {};
    }
    return sortedKeys(coverQueryCells(boxOf(bounds), 100, 16));
}

std::vector<GeographicQueryCell> baseQueryCells(const QJsonArray& bounds)
{
    if (!fourDoubles(bounds)) {
        return {};
    }
    const GeoBox box = boxOf(bounds);
    if (!std::isfinite(box.west) || !std::isfinite(box.south) || !std::isfinite(box.east)
        || !std::isfinite(box.north)) {
        return {};
    }
    if (box.west < -180.1 || box.east > 180.1 || box.south < -90.0 || box.north > 90.0 || box.west >= box.east
        || box.south >= box.north) {
        return {};
    }
    if ((box.west < -180.0 || box.east > 180.0) && box.east - box.west > 0.1) {
        return {};
    }
    const auto x0 = static_cast<std::int64_t>(std::floor((box.west + 180.0) * 100.0));
    const auto x1 = static_cast<std::int64_t>(std::floor((box.east + 180.0) * 100.0));
    const auto y0 = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor((box.south + 90.0) * 100.0)), 17999);
    const auto y1 = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor((box.north + 90.0) * 100.0)), 17999);
    if ((y1 - y0 + 1) * (x1 - x0 + 1) > 100) {
        return {};
    }
    std::vector<GeographicQueryCell> cells;
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            cells.push_back(GeographicQueryCell{static_cast<int>(((x % 36000) + 36000) % 36000), static_cast<int>(y), 0, 0});
        }
    }
    return cells;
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

bool refineCellKeys(QStringList& keys, const QStringList& previousKeys)
{
    std::vector<GeographicQueryCell> cells;
    std::vector<GeographicQueryCell> previous;
    for (const QString& key : keys) {
        const auto cell = parseVectorCellKey(key);
        if (!cell) {
            return false;
        }
        cells.push_back(*cell);
    }
    for (const QString& key : previousKeys) {
        const auto cell = parseVectorCellKey(key);
        if (!cell) {
            return false;
        }
        previous.push_back(*cell);
    }
    try {
        if (!refineQueryCells(cells, previous, 100)) {
            return false;
        }
    } catch (const std::invalid_argument&) {
        return false;
    }
    keys = sortedKeys(cells);
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
