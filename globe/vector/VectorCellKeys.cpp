#include "globe/vector/VectorCellKeys.h"

#include <QJsonValue>

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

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
