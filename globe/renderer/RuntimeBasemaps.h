#pragma once

// The built-in basemap rows of the runtime globe: display name and XYZ URL
// template with %1 = zoom, %2 = x, %3 = y (Esri rows put y before x).

#include <array>

namespace Vantrel3D::GlobeRuntime {

struct RuntimeBasemap {
    const char* name;
    const char* urlTemplate;
};

inline constexpr std::array<RuntimeBasemap, 7> runtimeBasemaps{{
    {"OSM", "https://tile.openstreetmap.org/%1/%2/%3.png"},
    {"Esri Satellite", "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/%1/%3/%2"},
    {"Carto Light", "https://basemaps.cartocdn.com/light_all/%1/%2/%3.png"},
    {"Carto Dark", "https://basemaps.cartocdn.com/dark_all/%1/%2/%3.png"},
    {"OpenTopoMap", "https://tile.opentopomap.org/%1/%2/%3.png"},
    {"Esri Topographic (Raster)",
        "https://server.arcgisonline.com/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/%1/%3/%2"},
    {"Esri Streets (Raster)",
        "https://server.arcgisonline.com/ArcGIS/rest/services/World_Street_Map/MapServer/tile/%1/%3/%2"},
}};

// Indexes outside the table are clamped to -1 (no basemap) .. 6.
constexpr int clampBasemapIndex(int index)
{
    return index < -1 ? -1 : (index >= int(runtimeBasemaps.size()) ? int(runtimeBasemaps.size()) - 1 : index);
}

} // namespace Vantrel3D::GlobeRuntime
