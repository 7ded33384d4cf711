#pragma once

#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vantrel3DTest {

using namespace Vantrel3D;

inline const Geodetic origin{9.0, 50.0, 100.0};

inline std::shared_ptr<const SceneReference> sceneReference(HeightDatum datum = HeightDatum::Ellipsoidal)
{
    auto reference = std::make_shared<SceneReference>(origin);
    reference->terrainHeight.datum = datum;
    return reference;
}

// A 4979 document whose vertices sit at the given scene east-north-up metres.
inline CityJsonDocument geographicDocument(
    const QJsonObject& objects, const std::vector<Vec3d>& enu, const QJsonObject& appearance = {})
{
    const SceneReference reference(origin);
    CityJsonDocument document;
    document.json = QJsonObject{{"type", "CityJSON"}, {"version", "2.0"}, {"CityObjects", objects},
        {"metadata", QJsonObject{{"referenceSystem", "https://www.opengis.net/def/crs/EPSG/0/4979"}}}};
    if (!appearance.isEmpty())
        document.json.insert("appearance", appearance);
    for (const Vec3d& p : enu) {
        const Geodetic g = reference.fromEnu(p);
        document.vertices.push_back({g.longitude, g.latitude, g.height});
    }
    return document;
}

inline CityJsonImportSettings lod2Settings()
{
    CityJsonImportSettings settings;
    settings.axes = 1;
    settings.lod = "2";
    return settings;
}

// Two buildings: B1 a 10 x 8 x 6 box (LoD 2 solid with ground, roof and
// four walls; LoD 1 roof only) and B2 without geometry whose BuildingPart
// P2 has a roof and a ground (LoD 2) and a roof (LoD 1). South wall red, east wall fully transparent, north wall 25 %
// transparent, west wall textured.
struct TwoBuildings {
    QTemporaryDir folder;
    CityJsonDocument document;
    QString sourcePath;

    TwoBuildings()
    {
        QImage wall(4, 4, QImage::Format_RGBA8888);
        wall.fill(QColor(90, 60, 30));
        wall.save(folder.filePath("wall.png"));
        sourcePath = folder.filePath("city.json");
        const std::vector<Vec3d> enu{{0, 0, 0}, {10, 0, 0}, {10, 8, 0}, {0, 8, 0}, {0, 0, 6}, {10, 0, 6}, {10, 8, 6},
            {0, 8, 6}, {-12, -6, 5}, {-4, -6, 5}, {-4, 2, 5}, {-12, 2, 5}, {-12, -6, 0}, {-12, 2, 0}, {-4, 2, 0},
            {-4, -6, 0}};
        const QJsonArray shell{QJsonArray{QJsonValue(QJsonArray{0, 3, 2, 1})}, QJsonArray{QJsonValue(QJsonArray{4, 5, 6, 7})},
            QJsonArray{QJsonValue(QJsonArray{0, 1, 5, 4})}, QJsonArray{QJsonValue(QJsonArray{1, 2, 6, 5})}, QJsonArray{QJsonValue(QJsonArray{2, 3, 7, 6})},
            QJsonArray{QJsonValue(QJsonArray{3, 0, 4, 7})}};
        const QJsonObject semantics{{"surfaces", QJsonArray{QJsonObject{{"type", "GroundSurface"}},
                                                     QJsonObject{{"type", "RoofSurface"}},
                                                     QJsonObject{{"type", "WallSurface"}}}},
            {"values", QJsonArray{QJsonValue(QJsonArray{0, 1, 2, 2, 2, 2})}}};
        const QJsonValue none;
        const QJsonObject solid{{"type", "Solid"}, {"lod", "2"}, {"boundaries", QJsonArray{QJsonValue(shell)}},
            {"semantics", semantics},
            {"material", QJsonObject{{"m", QJsonObject{{"values", QJsonArray{QJsonValue(QJsonArray{none, none, 0, 1, 2, none})}}}}}},
            {"texture",
                QJsonObject{{"t", QJsonObject{{"values", QJsonArray{QJsonValue(QJsonArray{QJsonArray{QJsonValue(QJsonArray{QJsonValue(none)})},
                                                        QJsonArray{QJsonValue(QJsonArray{QJsonValue(none)})}, QJsonArray{QJsonValue(QJsonArray{QJsonValue(none)})},
                                                        QJsonArray{QJsonValue(QJsonArray{QJsonValue(none)})}, QJsonArray{QJsonValue(QJsonArray{QJsonValue(none)})},
                                                        QJsonArray{QJsonValue(QJsonArray{0, 0, 1, 2, 3})}})}}}}}}};
        const QJsonObject lod1{{"type", "MultiSurface"}, {"lod", "1"},
            {"boundaries", QJsonArray{QJsonValue(QJsonArray{QJsonValue(QJsonArray{4, 5, 6, 7})})}}};
        const QJsonObject objects{
            {"B1", QJsonObject{{"type", "Building"}, {"attributes", QJsonObject{{"name", "one"}, {"year", 1985}, {"valid_from", "2000-01-01"}, {"valid_to", "2010-01-01"}}},
                       {"geometry", QJsonArray{solid, lod1}}}},
            {"B2", QJsonObject{{"type", "Building"}, {"attributes", QJsonObject{{"owner", "city"}}},
                       {"children", QJsonArray{"P2"}}}},
            {"P2", QJsonObject{{"type", "BuildingPart"}, {"attributes", QJsonObject{{"name", "part"}}},
                       {"parents", QJsonArray{"B2"}},
                       {"geometry",
                           QJsonArray{QJsonObject{{"type", "MultiSurface"}, {"lod", "2"},
                                          {"boundaries", QJsonArray{QJsonArray{QJsonValue(QJsonArray{8, 9, 10, 11})},
                                                             QJsonArray{QJsonValue(QJsonArray{12, 13, 14, 15})}}},
                                          {"semantics",
                                              QJsonObject{{"surfaces", QJsonArray{QJsonObject{{"type", "RoofSurface"}},
                                                                           QJsonObject{{"type", "GroundSurface"}}}},
                                                  {"values", QJsonArray{0, 1}}}}},
                               QJsonObject{{"type", "MultiSurface"}, {"lod", "1"},
                                   {"boundaries", QJsonArray{QJsonValue(QJsonArray{QJsonValue(QJsonArray{8, 9, 10, 11})})}}}}}}},
        };
        const QJsonObject appearance{
            {"materials", QJsonArray{QJsonObject{{"name", "red"}, {"diffuseColor", QJsonArray{1, 0, 0}},
                                         {"emissiveColor", QJsonArray{0, 0, 0.5}}},
                              QJsonObject{{"name", "invisible"}, {"transparency", 1.0}},
                              QJsonObject{{"name", "glass"}, {"transparency", 0.25}}}},
            {"textures", QJsonArray{QJsonValue(QJsonObject{{"type", "PNG"}, {"image", "wall.png"}})}},
            {"vertices-texture", QJsonArray{QJsonArray{0, 0}, QJsonArray{1, 0}, QJsonArray{1, 0.25}, QJsonArray{0, 1}}}};
        document = geographicDocument(objects, enu, appearance);
    }
};

inline const CityJsonModelFace* faceOf(const CityJsonModelData& data, const QString& object, const QString& type, int k = 0)
{
    for (const CityJsonModelFace& face : data.faces) {
        if (face.objectId == object && face.semantics.value("type").toString() == type && k-- == 0)
            return &face;
    }
    return nullptr;
}

inline std::string placementMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "placed";
}

} // namespace Vantrel3DTest
