#pragma once

#include <QByteArray>
#include <QXmlStreamReader>

#include <cmath>
#include <cstddef>
#include <random>

namespace Vantrel3DBench {

// A seeded CityGML 2.0 city of LoD 2 box buildings: a lod2Solid whose shell
// surfaces are shared by XLink with roof, wall and ground surfaces, and a
// generic attribute each. About 5.6 kB and 69 elements per building, so
// about 2800 buildings fit the reader's 200000-element budget. `geographic`
// writes the same city in EPSG:4979 degrees near 9 E / 48.75 N (a CRS the
// scene places without a datum transformation) instead of UTM 32N metres.
inline QByteArray generatedCityGml(int buildings, std::uint32_t seed = 5, bool geographic = false)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> size(6.0, 20.0);
    std::uniform_real_distribution<double> height(4.0, 30.0);
    QByteArray out = R"(<?xml version="1.0" encoding="UTF-8"?>
<core:CityModel xmlns:core="http://www.opengis.net/citygml/2.0" xmlns:gml="http://www.opengis.net/gml" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:bldg="http://www.opengis.net/citygml/building/2.0" xmlns:gen="http://www.opengis.net/citygml/generics/2.0">
<gml:boundedBy><gml:Envelope srsName="CRS" srsDimension="3"><gml:lowerCorner>0 0 0</gml:lowerCorner><gml:upperCorner>1 1 1</gml:upperCorner></gml:Envelope></gml:boundedBy>
)";
    out.replace("CRS", geographic ? "EPSG:4979" : "EPSG:25832");
    // Metres to degrees near 48.75 N for the geographic form.
    const double east = geographic ? 1.0 / 73500.0 : 1.0;
    const double north = geographic ? 1.0 / 111200.0 : 1.0;
    const double x0 = geographic ? 9.0 : 500000.0;
    const double y0 = geographic ? 48.75 : 5400000.0;
    const int decimals = geographic ? 9 : 3;
    const int columns = static_cast<int>(std::ceil(std::sqrt(buildings)));
    for (int b = 0; b < buildings; ++b) {
        const double x = x0 + (b % columns) * 30.0 * east;
        const double y = y0 + (b / columns) * 30.0 * north;
        const double w = size(random) * east;
        const double d = size(random) * north;
        const double h = height(random);
        const double corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + d}, {x, y + d}};
        const QByteArray id = "b" + QByteArray::number(b);
        auto position = [decimals](double px, double py, double pz) {
            return QByteArray::number(px, 'f', decimals) + " " + QByteArray::number(py, 'f', decimals) + " "
                + QByteArray::number(pz, 'f', 3);
        };
        auto polygon = [&](const QByteArray& pid, const QByteArray& posList) {
            return "<gml:Polygon gml:id=\"" + pid + "\"><gml:exterior><gml:LinearRing gml:id=\"" + pid
                + "r\"><gml:posList srsDimension=\"3\">" + posList
                + "</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>";
        };
        QByteArray surfaces;
        QByteArray members;
        auto addSurface = [&](const char* type, const QByteArray& pid, const QByteArray& posList) {
            surfaces += "<bldg:boundedBy><bldg:" + QByteArray(type) + " gml:id=\"" + pid + "s\"><bldg:lod2MultiSurface><gml:MultiSurface>"
                "<gml:surfaceMember>" + polygon(pid, posList) + "</gml:surfaceMember></gml:MultiSurface></bldg:lod2MultiSurface></bldg:"
                + type + "></bldg:boundedBy>\n";
            members += "<gml:surfaceMember xlink:href=\"#" + pid + "\"/>";
        };
        QByteArray ground;
        QByteArray roof;
        for (int k = 0; k <= 4; ++k) {
            const auto& g = corners[(4 - k) % 4];
            const auto& r = corners[k % 4];
            ground += position(g[0], g[1], 0.0) + (k < 4 ? " " : "");
            roof += position(r[0], r[1], h) + (k < 4 ? " " : "");
        }
        addSurface("GroundSurface", id + "g", ground);
        addSurface("RoofSurface", id + "r", roof);
        for (int k = 0; k < 4; ++k) {
            const auto& a = corners[k];
            const auto& c = corners[(k + 1) % 4];
            addSurface("WallSurface", id + "w" + QByteArray::number(k),
                position(a[0], a[1], 0) + " " + position(c[0], c[1], 0) + " " + position(c[0], c[1], h) + " "
                    + position(a[0], a[1], h) + " " + position(a[0], a[1], 0));
        }
        out += "<core:cityObjectMember><bldg:Building gml:id=\"" + id + "\">"
            "<gen:stringAttribute name=\"use\"><gen:value>residential</gen:value></gen:stringAttribute>"
            "<bldg:measuredHeight uom=\"m\">" + QByteArray::number(h, 'f', 2) + "</bldg:measuredHeight>\n"
            "<bldg:lod2Solid><gml:Solid gml:id=\"" + id + "solid\"><gml:exterior><gml:CompositeSurface>" + members
            + "</gml:CompositeSurface></gml:exterior></gml:Solid></bldg:lod2Solid>\n" + surfaces
            + "</bldg:Building></core:cityObjectMember>\n";
    }
    out += "</core:CityModel>\n";
    return out;
}

// Every token of the document through a bare QXmlStreamReader, which the
// CityGML reader is built on: the floor of any reading of the same bytes.
inline std::size_t xmlTokenPass(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    std::size_t tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    return tokens;
}

} // namespace Vantrel3DBench
