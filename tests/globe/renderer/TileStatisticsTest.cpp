#include "globe/renderer/TileStatistics.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using Key = Vantrel3D::GlobeRuntime::TileKey;

TEST(TileStatisticsTest, StatisticsLineThenAtMostEightStuckLinesPerKindAndTheirTotals)
{
    const qint64 now = 1'000'000;
    std::unordered_map<Key, GpuTile> colour;
    for (int i = 0; i < 12; ++i) {
        GpuTile tile;
        tile.state = 1;
        tile.requestedAtMs = now - 6000 - i;
        colour.emplace(Key{5, i, 1}, tile);
    }
    GpuTile recent;
    recent.state = 1;
    recent.requestedAtMs = now - 5000; // exactly 5 s: not yet stuck
    colour.emplace(Key{5, 20, 1}, recent);
    GpuTile ready;
    ready.state = 2;
    colour.emplace(Key{5, 21, 1}, ready);
    std::unordered_map<Key, ElevTile> elevation;
    ElevTile waiting;
    waiting.state = 1;
    waiting.requestedAtMs = now - 7000;
    elevation.emplace(Key{3, 1, 2}, waiting);

    TileStatistics statistics;
    statistics.frame = 42;
    statistics.drawn = 7;
    statistics.colourCache = colour.size();
    statistics.elevationCache = elevation.size();
    statistics.selectionSse = 25.0;
    QStringList lines;
    writeTileStatistics([&lines](const QString& line) { lines.append(line); }, statistics, colour, elevation, now);

    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("[STATS] frame=42 drawn=7 colorCache=14 elevCache=1 ")))
        << lines.front().toStdString();
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(" selectionSSE=25"))) << lines.front().toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("[STUCK] color z=5 ")).size(), 8);
    EXPECT_EQ(lines.filter(QStringLiteral("[STUCK] elev z=3 x=1 y=2 ageMs=7000")).size(), 1);
    EXPECT_EQ(lines.back(), QStringLiteral("[STUCK] totals color=12 elev=1 (first 8 each listed above)"));

    // Nothing stuck: the statistics line alone.
    lines.clear();
    writeTileStatistics([&lines](const QString& line) { lines.append(line); }, statistics, {}, {}, now);
    EXPECT_EQ(lines.size(), 1);
}

} // namespace
