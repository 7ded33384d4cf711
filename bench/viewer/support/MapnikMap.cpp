#include "MapnikMap.h"

#include <mapnik/agg_renderer.hpp>
#include <mapnik/color.hpp>
#include <mapnik/datasource_cache.hpp>
#include <mapnik/feature_type_style.hpp>
#include <mapnik/image.hpp>
#include <mapnik/layer.hpp>
#include <mapnik/map.hpp>
#include <mapnik/rule.hpp>
#include <mapnik/symbolizer.hpp>

#include <exception>

namespace Vantrel::Bench {

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Shapefiles through Mapnik's own reader; anything else through its OGR
// plugin (its geojson and topojson readers refuse Natural Earth's files).
bool isShapefile(const std::string& path)
{
    return endsWith(path, ".shp");
}

} // namespace

struct MapnikMap::State {
    mapnik::Map map;
    int layers = 0;
    State(int width, int height) : map(width, height) {}
};

MapnikMap::MapnikMap(int width, int height) : m_state(new State(width, height))
{
    mapnik::datasource_cache::instance().register_datasources(VANTREL_MAPNIK_INPUT_DIR);
    m_state->map.set_background(mapnik::color(255, 255, 255));
}

MapnikMap::~MapnikMap()
{
    delete m_state;
}

bool MapnikMap::addLayer(const std::string& path, Kind kind)
{
    mapnik::feature_type_style style;
    mapnik::rule rule;
    if (kind == Kind::Polygon) {
        mapnik::polygon_symbolizer fill;
        mapnik::put(fill, mapnik::keys::fill, mapnik::color(200, 214, 210));
        rule.append(std::move(fill));
    }
    if (kind == Kind::Polygon || kind == Kind::Line) {
        mapnik::line_symbolizer line;
        mapnik::put(line, mapnik::keys::stroke, mapnik::color(111, 131, 128));
        mapnik::put(line, mapnik::keys::stroke_width, 1.0);
        rule.append(std::move(line));
    }
    if (kind == Kind::Point) {
        mapnik::markers_symbolizer marker;
        mapnik::put(marker, mapnik::keys::fill, mapnik::color(200, 60, 60));
        mapnik::put(marker, mapnik::keys::width, mapnik::value_double(3.0));
        mapnik::put(marker, mapnik::keys::height, mapnik::value_double(3.0));
        mapnik::put(marker, mapnik::keys::stroke_width, 0.0);
        // Every point drawn, as the other sides do.
        mapnik::put(marker, mapnik::keys::allow_overlap, true);
        mapnik::put(marker, mapnik::keys::ignore_placement, true);
        rule.append(std::move(marker));
    }
    if (kind == Kind::Raster) {
        mapnik::raster_symbolizer raster;
        rule.append(std::move(raster));
    }
    style.add_rule(std::move(rule));
    const std::string name = "layer" + std::to_string(m_state->layers++);
    m_state->map.insert_style(name, std::move(style));
    mapnik::parameters parameters;
    parameters["type"] = kind == Kind::Raster ? "gdal" : isShapefile(path) ? "shape" : "ogr";
    parameters["file"] = path;
    if (kind != Kind::Raster && !isShapefile(path))
        parameters["layer_by_index"] = "0";
    mapnik::layer layer(name);
    try {
        layer.set_datasource(mapnik::datasource_cache::instance().create(parameters));
    } catch (const std::exception& e) {
        m_error = e.what();
        return false;
    }
    layer.add_style(name);
    m_state->map.add_layer(layer);
    return true;
}

void MapnikMap::zoomTo(double xMin, double yMin, double xMax, double yMax)
{
    m_state->map.zoom_to_box(mapnik::box2d<double>(xMin, yMin, xMax, yMax));
}

int MapnikMap::render()
{
    mapnik::image_rgba8 image(m_state->map.width(), m_state->map.height());
    mapnik::agg_renderer<mapnik::image_rgba8> renderer(m_state->map, image);
    renderer.apply();
    int painted = 0;
    for (unsigned y = 0; y < image.height(); ++y)
        for (unsigned x = 0; x < image.width(); ++x)
            painted += image(x, y) != 0xffffffffu ? 1 : 0;
    return painted;
}

} // namespace Vantrel::Bench
