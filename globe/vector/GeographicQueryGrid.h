#pragma once

// Cells of the fixed WGS84 query grid: 0.01-degree base cells, fine cells of
// levels 1-6 (halved per level) and coarse cells of levels 1-16 (doubled per
// level, the last column and row cut at 180 and 90), their boxes and the
// covers of a box. Pure functions; the cells' text keys build on these.

#include "globe/vector/GeoBox.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>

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

// The box with west moved into [-180, 180): one box, two at the antimeridian,
// none for an invalid box.
VANTREL_GLOBE_EXPORT std::vector<GeoBox> wrapLonLatBounds(const GeoBox& box);

// Fine cells of one level over the box, row by row; empty when more than
// `limit` cells would be needed.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> fineCellsAtLevel(
    const GeoBox& box, std::uint32_t level, std::uint64_t limit);

// Level 0 within `firstLimit`, then each finer level up to `maxLevel` while
// it fits `refineLimit`.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> planFineCells(
    const GeoBox& box, int firstLimit, int refineLimit, std::uint32_t maxLevel);

// At most `limit` (1-4096) cells over the box: the finest fine level that
// fits, else the first coarse level up to `maxCoarseLevel` that fits, in
// (row, column) order; empty when nothing fits or the input is unusable.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> coverQueryCells(
    const GeoBox& box, int limit, int maxCoarseLevel);

// Replaces coarse cell `index` by its children one level finer when the list
// then holds at most `limit` cells and the cell overlaps no other.
VANTREL_GLOBE_EXPORT bool splitCoarseCell(
    std::vector<GeographicQueryCell>& cells, std::size_t index, int limit);

// Splits coarse cells of `cells` that contain a coarser-or-base cell of the
// previous plan; true when anything was split. Throws std::invalid_argument
// for an invalid cell or a previous plan above 4096 cells.
VANTREL_GLOBE_EXPORT bool refineQueryCells(std::vector<GeographicQueryCell>& cells,
    const std::vector<GeographicQueryCell>& previousCells, int limit);

} // namespace Vantrel3D::GlobeRuntime
