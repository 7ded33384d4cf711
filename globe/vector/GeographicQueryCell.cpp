#include "globe/vector/GeographicQueryCell.h"

#include "globe/vector/VectorCellKeys.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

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

} // namespace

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
