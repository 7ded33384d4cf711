#pragma once

#include <QString>

#include <vector>

// The road network of the routing benchmarks: Size x Size nodes Step metres
// apart in UTM zone 33N, each joined to its east and north neighbour by a
// straight two-point segment (19,800 segments; 39,600 directed edges both ways).
namespace Vantrel::Bench {

struct RoadGrid {
    static constexpr int Size = 100;
    static constexpr double Step = 100.0;
    static constexpr double X0 = 400000.0;
    static constexpr double Y0 = 5700000.0;

    static constexpr int SegmentCount = 2 * Size * (Size - 1);

    // A road segment between two node numbers; node i * Size + j lies at
    // (X0 + i * Step, Y0 + j * Step).
    struct Segment {
        int from;
        int to;
    };

    static double x(int node) { return X0 + (node / Size) * Step; }
    static double y(int node) { return Y0 + (node % Size) * Step; }
    // Column by column, the east segment of a node before its north segment.
    static std::vector<Segment> segments();
};

// Writes the grid into a new GeoPackage as layer "roads" (EPSG:32633) with a
// real "SPEED" field, speeds[k] for segment k (SegmentCount speeds); false when GDAL cannot write it.
bool writeRoadGridGeoPackage(const QString& path, const std::vector<double>& speeds);

} // namespace Vantrel::Bench
