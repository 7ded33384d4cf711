#pragma once

#include <QByteArray>

#include <array>

namespace Vantrel3DTest {

inline QByteArray gmlNumber(double value)
{
    return QByteArray::number(value, 'g', 12);
}

inline QByteArray houseRing(const QByteArray& id, const std::array<double, 2>& corner,
    const std::array<double, 2>& size, double height)
{
    const auto position = [&](double dx, double dy) {
        return gmlNumber(corner[0] + dx) + ' ' + gmlNumber(corner[1] + dy) + ' ' + gmlNumber(height) + ' ';
    };
    const QByteArray positions = position(0, 0) + position(size[0], 0) + position(size[0], size[1])
        + position(0, size[1]) + position(0, 0).trimmed();
    return "<gml:LinearRing gml:id=\"" + id + "\"><gml:posList>" + positions + "</gml:posList></gml:LinearRing>";
}

inline QByteArray houseBoundary(const QByteArray& type, const QByteArray& polygon, const QByteArray& ringText)
{
    return "<bldg:boundedBy><bldg:" + type + " gml:id=\"" + polygon + "Surface\"><bldg:lod2MultiSurface>"
        "<gml:MultiSurface><gml:surfaceMember><gml:Polygon gml:id=\"" + polygon + "\"><gml:exterior>" + ringText
        + "</gml:exterior></gml:Polygon></gml:surfaceMember></gml:MultiSurface></bldg:lod2MultiSurface></bldg:"
        + type + "></bldg:boundedBy>";
}

// Building "b1" of `srsName` with a ground at `ground` and a textured roof
// ("roof.png", theme "look") 6 units above it, both squares of `size` from
// `corner`; the ground has a red material.
inline QByteArray cityGmlHouse(const QByteArray& srsName, const std::array<double, 2>& corner,
    const std::array<double, 2>& size, double ground)
{
    const QByteArray appearance
        = "<app:appearance><app:Appearance><app:theme>look</app:theme>"
          "<app:surfaceDataMember><app:ParameterizedTexture><app:imageURI>roof.png</app:imageURI>"
          "<app:wrapMode>wrap</app:wrapMode><app:target uri=\"#roof\"><app:TexCoordList>"
          "<app:textureCoordinates ring=\"#roofRing\">0 0 1 0 1 1 0 1 0 0</app:textureCoordinates>"
          "</app:TexCoordList></app:target></app:ParameterizedTexture></app:surfaceDataMember>"
          "<app:surfaceDataMember><app:X3DMaterial><app:diffuseColor>1 0 0</app:diffuseColor>"
          "<app:target>#ground</app:target></app:X3DMaterial></app:surfaceDataMember>"
          "</app:Appearance></app:appearance>";
    const QByteArray namespaces = R"(xmlns="http://www.opengis.net/citygml/2.0" )"
                                  R"(xmlns:core="http://www.opengis.net/citygml/2.0" )"
                                  R"(xmlns:gml="http://www.opengis.net/gml" )"
                                  R"(xmlns:xlink="http://www.w3.org/1999/xlink" )"
                                  R"(xmlns:bldg="http://www.opengis.net/citygml/building/2.0" )"
                                  R"(xmlns:app="http://www.opengis.net/citygml/appearance/2.0")";
    return "<core:CityModel " + namespaces
        + "><gml:boundedBy><gml:Envelope srsName=\"" + srsName + "\" srsDimension=\"3\"><gml:lowerCorner>"
        + gmlNumber(corner[0]) + ' ' + gmlNumber(corner[1]) + ' ' + gmlNumber(ground) + "</gml:lowerCorner><gml:upperCorner>"
        + gmlNumber(corner[0] + size[0]) + ' ' + gmlNumber(corner[1] + size[1]) + ' ' + gmlNumber(ground + 6.0)
        + "</gml:upperCorner></gml:Envelope></gml:boundedBy>"
          R"(<core:cityObjectMember><bldg:Building gml:id="b1">)"
        + appearance + houseBoundary("RoofSurface", "roof", houseRing("roofRing", corner, size, ground + 6.0))
        + houseBoundary("GroundSurface", "ground", houseRing("groundRing", corner, size, ground))
        + "</bldg:Building></core:cityObjectMember></core:CityModel>";
}

} // namespace Vantrel3DTest
