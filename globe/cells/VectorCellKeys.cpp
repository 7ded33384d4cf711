#include "globe/cells/VectorCellKeys.h"

#include <QJsonValue>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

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

QString vectorCellKey(const GeographicQueryCell& cell)
{
    if (cell.coarseLevel != 0) {
        return QStringLiteral("wgs84-grid-v3/%1/%2/%3").arg(cell.coarseLevel).arg(cell.x).arg(cell.y);
    }
    if (cell.fineLevel != 0) {
        return QStringLiteral("wgs84-grid-v2/%1/%2/%3").arg(cell.fineLevel).arg(cell.x).arg(cell.y);
    }
    return QStringLiteral("wgs84-grid-v1/100/%1/%2").arg(cell.x).arg(cell.y);
}

std::optional<GeographicQueryCell> parseVectorCellKey(const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('/'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 4) {
        return std::nullopt;
    }
    GeographicQueryCell cell;
    bool ok = false;
    if (parts[0] == QLatin1String("wgs84-grid-v3")) {
        const uint level = parts[1].toUInt(&ok, 10);
        if (!ok || level < 1 || level > 16) {
            return std::nullopt;
        }
        cell.coarseLevel = level;
    } else if (parts[0] == QLatin1String("wgs84-grid-v2")) {
        const uint level = parts[1].toUInt(&ok, 10);
        if (!ok || level < 1 || level > 6) {
            return std::nullopt;
        }
        cell.fineLevel = level;
    } else if (parts[0] != QLatin1String("wgs84-grid-v1") || parts[1] != QLatin1String("100")) {
        return std::nullopt;
    }
    cell.x = parts[2].toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    cell.y = parts[3].toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    try {
        queryCellBounds(cell);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    // Only the canonical spelling names a cell: no signs, fills or spaces.
    if (vectorCellKey(cell) != key) {
        return std::nullopt;
    }
    return cell;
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

QStringList cellKeysForBounds(const QJsonArray& bounds)
{
    if (bounds.size() != 4) {
        return {};
    }
    for (const QJsonValue& value : bounds) {
        if (!value.isDouble()) {
            return {};
        }
    }
    const GeoBox box{bounds[0].toDouble(), bounds[1].toDouble(), bounds[2].toDouble(), bounds[3].toDouble()};
    QStringList keys;
    for (const GeographicQueryCell& cell : planFineCells(box, 100, 25, 6)) {
        keys.append(vectorCellKey(cell));
    }
    return keys;
}

} // namespace Vantrel3D::GlobeRuntime
