#include "MapnikOverview.h"

#include <mapnik/agg_renderer.hpp>
#include <mapnik/color.hpp>
#include <mapnik/datasource_cache.hpp>
#include <mapnik/feature_type_style.hpp>
#include <mapnik/image.hpp>
#include <mapnik/layer.hpp>
#include <mapnik/map.hpp>
#include <mapnik/rule.hpp>
#include <mapnik/symbolizer.hpp>

namespace Vantrel::Viewer::Bench {

struct MapnikOverview::State {
    mapnik::Map map;
    State(int width, int height) : map(width, height) {}
};

MapnikOverview::MapnikOverview(const std::string& shapefile, int width, int height, double xMax, double yMax)
    : m_state(new State(width, height))
{
    mapnik::datasource_cache::instance().register_datasources(VANTREL_MAPNIK_INPUT_DIR);
    mapnik::Map& map = m_state->map;
    map.set_background(mapnik::color(255, 255, 255));
    mapnik::feature_type_style style;
    mapnik::rule rule;
    mapnik::polygon_symbolizer fill;
    mapnik::put(fill, mapnik::keys::fill, mapnik::color(200, 214, 210));
    rule.append(std::move(fill));
    mapnik::line_symbolizer line;
    mapnik::put(line, mapnik::keys::stroke, mapnik::color(111, 131, 128));
    mapnik::put(line, mapnik::keys::stroke_width, 1.0);
    rule.append(std::move(line));
    style.add_rule(std::move(rule));
    map.insert_style("polygons", std::move(style));
    mapnik::parameters parameters;
    parameters["type"] = "shape";
    parameters["file"] = shapefile;
    mapnik::layer layer("polygons");
    layer.set_datasource(mapnik::datasource_cache::instance().create(parameters));
    layer.add_style("polygons");
    map.add_layer(layer);
    map.zoom_to_box(mapnik::box2d<double>(0, 0, xMax, yMax));
}

MapnikOverview::~MapnikOverview()
{
    delete m_state;
}

int MapnikOverview::render()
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

} // namespace Vantrel::Viewer::Bench
