#pragma once

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <random>

namespace Vantrel3DBench {

// A seeded CityJSON 2.0 city of prism buildings on a grid: each has an
// n-gon footprint, a LoD 1 MultiSurface and a LoD 2 Solid with semantics.
inline QByteArray generatedCity(int buildings, int corners, std::uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> radius(6.0, 14.0);
    std::uniform_real_distribution<double> height(4.0, 40.0);
    QByteArray vertices;
    QByteArray objects;
    std::int64_t next = 0;
    const int columns = static_cast<int>(std::ceil(std::sqrt(buildings)));
    for (int b = 0; b < buildings; ++b) {
        const double cx = (b % columns) * 40000.0;
        const double cy = (b / columns) * 40000.0;
        const double r = radius(random) * 1000.0;
        const double h = height(random) * 1000.0;
        const std::int64_t base = next;
        for (int level = 0; level < 2; ++level) {
            for (int k = 0; k < corners; ++k) {
                const double angle = 2.0 * M_PI * k / corners;
                vertices += QStringLiteral("[%1,%2,%3],")
                                .arg(std::llround(cx + r * std::cos(angle)))
                                .arg(std::llround(cy + r * std::sin(angle)))
                                .arg(level == 0 ? 0 : std::llround(h))
                                .toLatin1();
            }
        }
        next += 2 * corners;
        QByteArray ground = "[[";
        QByteArray roof = "[[";
        for (int k = 0; k < corners; ++k) {
            ground += QByteArray::number(base + (corners - k) % corners) + (k + 1 < corners ? "," : "");
            roof += QByteArray::number(base + corners + k) + (k + 1 < corners ? "," : "");
        }
        ground += "]]";
        roof += "]]";
        QByteArray surfaces = ground + "," + roof;
        QByteArray values = "0,1";
        for (int k = 0; k < corners; ++k) {
            const std::int64_t a = base + k;
            const std::int64_t c = base + (k + 1) % corners;
            surfaces += ",[[" + QByteArray::number(a) + "," + QByteArray::number(c) + ","
                + QByteArray::number(c + corners) + "," + QByteArray::number(a + corners) + "]]";
            values += ",2";
        }
        objects += "\"b" + QByteArray::number(b) + "\":{\"type\":\"Building\",\"attributes\":{\"measuredHeight\":"
            + QByteArray::number(h / 1000.0) + "},\"geometry\":[{\"type\":\"MultiSurface\",\"lod\":\"1\",\"boundaries\":["
            + surfaces + "]},{\"type\":\"Solid\",\"lod\":\"2\",\"boundaries\":[[" + surfaces
            + "]],\"semantics\":{\"surfaces\":[{\"type\":\"GroundSurface\"},{\"type\":\"RoofSurface\"},{\"type\":"
              "\"WallSurface\"}],\"values\":[["
            + values + "]]}}]}" + (b + 1 < buildings ? "," : "");
    }
    vertices.chop(1);
    return "{\"type\":\"CityJSON\",\"version\":\"2.0\",\"transform\":{\"scale\":[0.001,0.001,0.001],"
           "\"translate\":[500000,5400000,0]},\"metadata\":{\"referenceSystem\":"
           "\"https://www.opengis.net/def/crs/EPSG/0/25832\"},\"CityObjects\":{"
        + objects + "},\"vertices\":[" + vertices + "]}";
}

} // namespace Vantrel3DBench
