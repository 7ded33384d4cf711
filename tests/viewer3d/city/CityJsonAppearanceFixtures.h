#pragma once

#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonSurface.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3DTest {

// Three unit squares side by side: vertices 0..7 along two rows.
inline QJsonArray threeSquareBoundaries()
{
    return QJsonArray{QJsonArray{QJsonValue(QJsonArray{0, 1, 5, 4})}, QJsonArray{QJsonValue(QJsonArray{1, 2, 6, 5})},
        QJsonArray{QJsonValue(QJsonArray{2, 3, 7, 6})}};
}

// A document with one object "B" whose geometries are given; vertices as
// they would be after reading.
inline Vantrel3D::CityJsonDocument appearanceDocument(const QJsonArray& geometries, const QJsonObject& appearance,
    bool withAppearance = true)
{
    QJsonObject root{{"type", "CityJSON"}, {"version", "2.0"},
        {"CityObjects", QJsonObject{{"B", QJsonObject{{"type", "Building"}, {"geometry", geometries}}}}}};
    if (withAppearance)
        root.insert("appearance", appearance);
    Vantrel3D::CityJsonDocument document;
    document.json = root;
    for (int i = 0; i < 8; ++i)
        document.vertices.push_back({double(i % 4), double(i / 4), 0.0});
    return document;
}

inline QJsonObject multiSurface(const QJsonObject& extra = {})
{
    QJsonObject geometry{{"type", "MultiSurface"}, {"lod", "2"}, {"boundaries", threeSquareBoundaries()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        geometry.insert(it.key(), it.value());
    return geometry;
}

// Surface k of the three squares of geometry `geometry`.
inline Vantrel3D::CityJsonSurface squareSurface(int k, std::int64_t geometry = 0)
{
    const std::vector<std::vector<std::uint64_t>> rings[] = {{{0, 1, 5, 4}}, {{1, 2, 6, 5}}, {{2, 3, 7, 6}}};
    Vantrel3D::CityJsonSurface surface;
    surface.objectId = "B";
    surface.lod = "2";
    surface.geometryIndex = geometry;
    surface.boundaryPath = {k};
    surface.rings = rings[k % 3];
    return surface;
}

// An RGBA image whose pixel (x, y) is a function of its position, so that
// copies can be compared exactly.
inline QImage patternImage(int width, int height, int alpha)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar* pixel = image.scanLine(y) + 4 * x;
            pixel[0] = uchar(x * 37 + y);
            pixel[1] = uchar(y * 11 + 3);
            pixel[2] = uchar(x ^ y);
            pixel[3] = uchar(alpha);
        }
    }
    return image;
}

} // namespace Vantrel3DTest
