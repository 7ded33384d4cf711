#pragma once

#include <string>

// The peer: Mapnik's AGG renderer drawing a shapefile into an RGBA image.
// Kept apart from our headers because Mapnik's build wants C++17.
namespace Vantrel::Viewer::Bench {

class MapnikOverview {
public:
    MapnikOverview(const std::string& shapefile, int width, int height, double xMax, double yMax);
    ~MapnikOverview();
    // Renders one image; returns how many pixels differ from the background.
    int render();

private:
    struct State;
    State* m_state;
};

} // namespace Vantrel::Viewer::Bench
