#pragma once

#include <string>

// The peer: Mapnik's AGG renderer drawing files into an RGBA image, with
// styles matching the viewer benchmarks' (grey-green fill, 1 px outline,
// 3 px red dots). Kept apart from our headers because Mapnik's build wants
// C++17.
namespace Vantrel::Bench {

class MapnikMap {
public:
    enum class Kind { Polygon, Line, Point, Raster };

    MapnikMap(int width, int height);
    ~MapnikMap();
    MapnikMap(const MapnikMap&) = delete;
    MapnikMap& operator=(const MapnikMap&) = delete;

    // Layers draw in the order they are added (the first at the bottom).
    // Shapefiles go through the "shape" input plugin, other vector files
    // through "ogr" (their first layer), rasters through "gdal".
    // False with `error()` set when the datasource does not open.
    bool addLayer(const std::string& path, Kind kind);
    void zoomTo(double xMin, double yMin, double xMax, double yMax);
    // Renders one image; returns how many pixels differ from the white
    // background.
    int render();
    const std::string& error() const { return m_error; }

private:
    struct State;
    State* m_state;
    std::string m_error;
};

} // namespace Vantrel::Bench
