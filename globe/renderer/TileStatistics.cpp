#include "globe/renderer/TileStatistics.h"

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr qint64 kStuckAfterMs = 5000;
constexpr int kListedPerKind = 8;

template <typename Cache>
int writeStuck(const StatisticsSink& log, const Cache& cache, const QString& kind, qint64 nowMs)
{
    int count = 0;
    for (const auto& [key, tile] : cache) {
        if (tile.state != 1 || nowMs - tile.requestedAtMs <= kStuckAfterMs) {
            continue;
        }
        if (++count <= kListedPerKind) {
            log(QStringLiteral("[STUCK] %1 z=%2 x=%3 y=%4 ageMs=%5")
                    .arg(kind)
                    .arg(key.z)
                    .arg(key.x)
                    .arg(key.y)
                    .arg(nowMs - tile.requestedAtMs));
        }
    }
    return count;
}

} // namespace

void writeTileStatistics(const StatisticsSink& log, const TileStatistics& s,
    const std::unordered_map<TileKey, GpuTile>& colourTiles,
    const std::unordered_map<TileKey, ElevTile>& elevationTiles, qint64 nowMs)
{
    log(QStringLiteral("[STATS] frame=%1 drawn=%2 colorCache=%3 elevCache=%4 colorInflight=%5 elevInflight=%6 "
                       "colorRequested=%7 elevRequested=%8 colorDone=%9 colorFail=%10 elevDone=%11 "
                       "elevFail=%12 freeSets=%13 freeElevSets=%14 deferred=%15 elevDeferred=%16 "
                       "oldestColorInflightMs=%17 oldestElevInflightMs=%18 selectionSSE=%19")
            .arg(qulonglong(s.frame))
            .arg(qlonglong(s.drawn))
            .arg(qulonglong(s.colourCache))
            .arg(qulonglong(s.elevationCache))
            .arg(s.colourInflight)
            .arg(s.elevationInflight)
            .arg(s.colourRequested)
            .arg(s.elevationRequested)
            .arg(s.colourDone)
            .arg(s.colourFailed)
            .arg(s.elevationDone)
            .arg(s.elevationFailed)
            .arg(qulonglong(s.freeColourSets))
            .arg(qulonglong(s.freeElevationSets))
            .arg(qulonglong(s.deferredColour))
            .arg(qulonglong(s.deferredElevation))
            .arg(s.oldestColourInflightMs)
            .arg(s.oldestElevationInflightMs)
            .arg(s.selectionSse, 0, 'g'));

    const int stuckColour = writeStuck(log, colourTiles, QStringLiteral("color"), nowMs);
    const int stuckElevation = writeStuck(log, elevationTiles, QStringLiteral("elev"), nowMs);
    if (stuckColour > 0 || stuckElevation > 0) {
        log(QStringLiteral("[STUCK] totals color=%1 elev=%2 (first 8 each listed above)")
                .arg(stuckColour)
                .arg(stuckElevation));
    }
}

} // namespace Vantrel3D::GlobeRuntime
