#pragma once

// The periodic diagnostics of both globe renderers: the [STATS] line with
// the caches, the two HTTP sources and the upload queues, then the tiles
// requested more than 5 s ago as [STUCK] lines (at most 8 per kind) and
// their totals. The caller chooses where lines go.

#include "globe/renderer/TileRecords.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace Vantrel3D::GlobeRuntime {

struct TileStatistics {
    std::uint64_t frame = 0;
    std::int64_t drawn = 0;
    std::uint64_t colourCache = 0;
    std::uint64_t elevationCache = 0;
    int colourInflight = 0;
    int elevationInflight = 0;
    int colourRequested = 0;
    int elevationRequested = 0;
    int colourDone = 0;
    int colourFailed = 0;
    int elevationDone = 0;
    int elevationFailed = 0;
    std::uint64_t freeColourSets = 0;
    std::uint64_t freeElevationSets = 0;
    std::uint64_t deferredColour = 0;
    std::uint64_t deferredElevation = 0;
    qint64 oldestColourInflightMs = 0;
    qint64 oldestElevationInflightMs = 0;
    double selectionSse = 0.0;

    // The counters of both HTTP sources (either generation).
    template <typename Source>
    void takeSources(const Source& colour, const Source& elevation)
    {
        colourInflight = colour.inflightCount();
        elevationInflight = elevation.inflightCount();
        colourRequested = colour.requestedCount();
        elevationRequested = elevation.requestedCount();
        colourDone = colour.doneCount();
        colourFailed = colour.failedCount();
        elevationDone = elevation.doneCount();
        elevationFailed = elevation.failedCount();
        oldestColourInflightMs = colour.oldestInflightMs();
        oldestElevationInflightMs = elevation.oldestInflightMs();
    }
};

using StatisticsSink = std::function<void(const QString&)>;

// The [STATS] line, then the [STUCK] lines of tiles in state 1 whose request
// is more than 5000 ms older than `nowMs`.
VANTREL_GLOBE_EXPORT void writeTileStatistics(const StatisticsSink& log, const TileStatistics& statistics,
    const std::unordered_map<TileKey, GpuTile>& colourTiles,
    const std::unordered_map<TileKey, ElevTile>& elevationTiles, qint64 nowMs);

} // namespace Vantrel3D::GlobeRuntime
