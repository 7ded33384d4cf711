#pragma once

// The built-in basemap rows of the runtime globe: display name, XYZ URL
// template with %1 = zoom, %2 = x, %3 = y (Esri rows put y before x), and the
// attribution hosts must show with it (UTF-8: the compilers' execution
// character set).

#include <array>

namespace Vantrel3D::GlobeRuntime {

struct RuntimeBasemap {
    const char* name;
    const char* urlTemplate;
    const char* attribution = "";
};

inline constexpr const char* kEsriRasterAttribution =
    "Esri \u00b7 TomTom \u00b7 Garmin \u00b7 FAO \u00b7 NOAA \u00b7 USGS \u00b7 \u00a9 OpenStreetMap contributors \u00b7 GIS User Community";

inline constexpr std::array<RuntimeBasemap, 7> runtimeBasemaps{{
    {"OSM", "https://tile.openstreetmap.org/%1/%2/%3.png",
        "\u00a9 OpenStreetMap contributors"},
    {"Esri Satellite", "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/%1/%3/%2",
        "Esri \u00b7 Vantor \u00b7 Earthstar Geographics \u00b7 GIS User Community"},
    {"Carto Light", "https://basemaps.cartocdn.com/light_all/%1/%2/%3.png",
        "\u00a9 OpenStreetMap contributors \u00b7 \u00a9 CARTO"},
    {"Carto Dark", "https://basemaps.cartocdn.com/dark_all/%1/%2/%3.png",
        "\u00a9 OpenStreetMap contributors \u00b7 \u00a9 CARTO"},
    {"OpenTopoMap", "https://tile.opentopomap.org/%1/%2/%3.png",
        "\u00a9 OpenStreetMap contributors \u00b7 SRTM \u00b7 OpenTopoMap (CC-BY-SA)"},
    {"Esri Topographic (Raster)",
        "https://server.arcgisonline.com/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/%1/%3/%2",
        kEsriRasterAttribution},
    {"Esri Streets (Raster)",
        "https://server.arcgisonline.com/ArcGIS/rest/services/World_Street_Map/MapServer/tile/%1/%3/%2",
        kEsriRasterAttribution},
}};

// Indexes outside the table are clamped to -1 (no basemap) .. 6.
constexpr int clampBasemapIndex(int index)
{
    return index < -1 ? -1 : (index >= int(runtimeBasemaps.size()) ? int(runtimeBasemaps.size()) - 1 : index);
}

} // namespace Vantrel3D::GlobeRuntime
