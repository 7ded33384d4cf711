#pragma once

// Cells of the fixed WGS84 query grid: 0.01-degree base cells, fine cells of
// levels 1-6 (halved per level) and coarse cells of levels 1-16 (doubled per
// level, the last column and row cut at 180 and 90). Pure functions.

#include "globe/cells/GeoBox.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct GeographicQueryCell {
    int x = 0; // column, eastward from longitude -180
    int y = 0; // row, northward from latitude -90
    std::uint32_t fineLevel = 0;
    std::uint32_t coarseLevel = 0;

    bool operator==(const GeographicQueryCell&) const = default;
};

// The cell's box; std::invalid_argument "Invalid geographic query cell" or
// "Invalid coarse geographic query cell" for a cell outside its grid.
VANTREL_GLOBE_EXPORT GeoBox queryCellBounds(const GeographicQueryCell& cell);

// The cell's box as a four-value array (west, south, east, north); throws
// as queryCellBounds.
VANTREL_GLOBE_EXPORT QJsonArray cellBoundsJson(const GeographicQueryCell& cell);

// At most `limit` (1-4096) cells over the box: the finest fine level that
// fits, else the first coarse level up to `maxCoarseLevel` that fits, in
// (row, column) order; empty when nothing fits or the input is unusable.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> coverQueryCells(
    const GeoBox& box, int limit, int maxCoarseLevel);

// Sorted keys of the cover of a four-value box (at most 100 cells).
VANTREL_GLOBE_EXPORT QList<QString> queryCellKeys(const QJsonArray& bounds);

// At most 100 base cells under a close-up footprint; empty when refused.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> baseQueryCells(const QJsonArray& bounds);

// Replaces coarse cell `index` by its children one level finer when the list
// then holds at most `limit` cells and the cell overlaps no other.
VANTREL_GLOBE_EXPORT bool splitCoarseCell(
    std::vector<GeographicQueryCell>& cells, std::size_t index, int limit);

// Splits coarse cells of `cells` that contain a coarser-or-base cell of the
// previous plan; true when anything was split. Throws std::invalid_argument
// for an invalid cell or a previous plan above 4096 cells.
VANTREL_GLOBE_EXPORT bool refineQueryCells(std::vector<GeographicQueryCell>& cells,
    const std::vector<GeographicQueryCell>& previousCells, int limit);

// refineQueryCells over key lists (limit 100); keys are replaced, sorted,
// only when something was split. Unusable keys give false.
VANTREL_GLOBE_EXPORT bool refineCellKeys(QStringList& keys, const QStringList& previousKeys);

} // namespace Vantrel3D::GlobeRuntime
