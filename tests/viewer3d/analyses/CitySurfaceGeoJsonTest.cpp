#include "CityQueryFixtures.h"

#include "viewer3d/analyses/CitySurfaceGeoJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CityJsonModelFace;
using Vantrel3DTest::CityQueryModel;

std::string surfaceGeoJsonMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::out_of_range& error) {
        return std::string("out of range: ") + error.what();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "done";
}

QJsonArray surfaceGeoJsonRing(std::initializer_list<std::pair<double, double>> points)
{
    QJsonArray ring;
    for (const auto& [lon, lat] : points)
        ring.append(QJsonArray{lon, lat, 7.0});
    return ring;
}

// Object "W": surface 0 a 10 x 6 m ground ring given clockwise (seen from
// above) with a counter-clockwise hole; surface 1 an open triangle ring.
CityQueryModel surfaceGeoJsonModel()
{
    CityQueryModel model;
    for (const Vantrel3D::Vec3d& p : {Vantrel3D::Vec3d{0, 0, 0}, {0, 6, 0}, {10, 6, 0}, {10, 0, 0}, {2, 2, 0},
             {4, 2, 0}, {4, 4, 0}, {2, 4, 0}})
        model.vertex(p);
    CityJsonModelFace& ground = model.surface("W", {"B"}, {{0, 1, 2}});
    ground.rings = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    ground.boundaryPath = {0, 0, 1};
    ground.attributes = QJsonObject{{"roofType", "flat"}};
    ground.semantics = QJsonObject{{"type", "GroundSurface"}};
    CityJsonModelFace& triangle = model.surface("W", {"B"}, {{0, 3, 2}});
    triangle.rings = {{0, 3, 2}};
    triangle.boundaryPath = {0, 0, 2};
    return model;
}

} // namespace

TEST(CitySurfaceGeoJson, RingOrientationTable)
{
    const QJsonArray ccw = surfaceGeoJsonRing({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
    const QJsonArray cw = surfaceGeoJsonRing({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
    const QJsonArray line = surfaceGeoJsonRing({{5, 5}, {6, 6}, {7, 7}, {5, 5}});
    EXPECT_EQ(Vantrel3D::orientCityGeoJsonRing(cw, true, {}), ccw) << "same first position, then reversed";
    EXPECT_EQ(Vantrel3D::orientCityGeoJsonRing(ccw, true, {}), ccw);
    EXPECT_EQ(Vantrel3D::orientCityGeoJsonRing(ccw, false, {}), cw);
    EXPECT_EQ(Vantrel3D::orientCityGeoJsonRing(cw, false, {}), cw);
    EXPECT_EQ(Vantrel3D::orientCityGeoJsonRing(line, true, {}), line) << "zero area keeps the source order";
    EXPECT_EQ(Vantrel3D::orientCityGeoJsonRing(line, false, {}), line);
    // Missing coordinates read as 0: (0,0), (1,0), (0,1) is counter-clockwise.
    const QJsonArray sparse{QJsonArray{}, QJsonArray{QJsonValue(1.0)}, QJsonArray{0, 1}, QJsonArray{}};
    EXPECT_EQ(Vantrel3D::orientCityGeoJsonRing(sparse, true, {}), sparse);
    EXPECT_EQ(Vantrel3D::orientCityGeoJsonRing(sparse, false, {}), (QJsonArray{sparse[0], sparse[2], sparse[1], sparse[3]}));

    const struct {
        const char* name;
        QJsonArray ring;
        std::string message;
    } cases[] {
        {"three positions", surfaceGeoJsonRing({{0, 0}, {1, 0}, {0, 0}}), "Invalid closed GeoJSON ring"},
        {"not closed", surfaceGeoJsonRing({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), "Invalid closed GeoJSON ring"},
        {"antimeridian", surfaceGeoJsonRing({{179.9, 0}, {-179.9, 0}, {-179.9, 1}, {179.9, 0}}),
            "Surface crosses the antimeridian; split it before GeoJSON export"},
        {"exactly 180", surfaceGeoJsonRing({{90, 0}, {-90, 0}, {-90, 1}, {90, 0}}), "done"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(surfaceGeoJsonMessage([&] { Vantrel3D::orientCityGeoJsonRing(c.ring, true, {}); }), c.message) << c.name;
}

TEST(CitySurfaceGeoJson, ExportIdentifierIsStableAndPathSpecific)
{
    const CityQueryModel model = surfaceGeoJsonModel();
    EXPECT_EQ(Vantrel3D::citySurfaceExportId(model.faces[0]), R"(city-surface/1:["W","2","0",[0,0,1]])");
    EXPECT_EQ(Vantrel3D::citySurfaceExportId(model.faces[0]), Vantrel3D::citySurfaceExportId(surfaceGeoJsonModel().faces[0]));
    CityJsonModelFace other = model.faces[0];
    other.boundaryPath = {0, 0, 2};
    EXPECT_NE(Vantrel3D::citySurfaceExportId(other), Vantrel3D::citySurfaceExportId(model.faces[0]));
}

TEST(CitySurfaceGeoJson, FeatureWithOrientedClosedRings)
{
    const auto model = surfaceGeoJsonModel().placed();
    const QJsonObject feature = Vantrel3D::citySurfaceGeoJson(*model, 0, {});
    EXPECT_EQ(feature.size(), 9);
    EXPECT_EQ(feature.value("type").toString(), "Feature");
    EXPECT_EQ(feature.value("id").toString(), Vantrel3D::citySurfaceExportId(model->cityJson->faces[0]));
    EXPECT_TRUE(feature.value("idScope").toString().startsWith("Generated from objectId, LoD"));
    EXPECT_TRUE(feature.value("coordinateScope").toString().startsWith("WGS84 longitude/latitude; Z is ellipsoidal"));
    EXPECT_TRUE(feature.value("surfaceScope").toString().endsWith("vertical surfaces may collapse in 2D GIS."));
    const QJsonObject properties = feature.value("properties").toObject();
    EXPECT_EQ(properties.value("objectId").toString(), "W");
    EXPECT_EQ(properties.value("sourceFile").toString(), "/data/city.json");
    EXPECT_EQ(properties.value("attributes").toObject(), (QJsonObject{{"roofType", "flat"}}));
    EXPECT_TRUE(properties.value("sourceIdentity").isObject());
    EXPECT_TRUE(feature.value("importSettings").isObject());
    EXPECT_TRUE(feature.value("sceneTimeFilter").isObject());

    const QJsonObject geometry = feature.value("geometry").toObject();
    EXPECT_EQ(geometry.value("type").toString(), "Polygon");
    const QJsonArray rings = geometry.value("coordinates").toArray();
    ASSERT_EQ(rings.size(), 2);
    const Vantrel3D::SceneReference& reference = *model->reference;
    const auto position = [&reference](const Vantrel3D::Vec3d& enu) {
        const Vantrel3D::Geodetic g = reference.fromEnu(enu);
        return QJsonValue(QJsonArray{g.longitude, g.latitude, g.height});
    };
    // The clockwise exterior 0,1,2,3 comes back as 0,3,2,1,0; the hole 4,5,6,7 as 4,7,6,5,4.
    EXPECT_EQ(rings[0].toArray(), (QJsonArray{position({0, 0, 0}), position({10, 0, 0}), position({10, 6, 0}),
                                      position({0, 6, 0}), position({0, 0, 0})}));
    EXPECT_EQ(rings[1].toArray(), (QJsonArray{position({2, 2, 0}), position({2, 4, 0}), position({4, 4, 0}),
                                      position({4, 2, 0}), position({2, 2, 0})}));

    const QJsonArray triangle
        = Vantrel3D::citySurfaceGeoJson(*model, 1, {}).value("geometry").toObject().value("coordinates").toArray();
    EXPECT_EQ(triangle[0].toArray().size(), 4) << "an open triangle gains its closing position";

    // It opens in OGR as a polygon layer.
    QTemporaryDir folder;
    QFile file(folder.filePath("surface.geojson"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", QJsonArray{feature}}}).toJson());
    file.close();
    QProcess ogr;
    ogr.start("ogrinfo", {"-ro", "-al", "-so", file.fileName()});
    ASSERT_TRUE(ogr.waitForFinished(-1));
    const QString info = QString::fromUtf8(ogr.readAllStandardOutput());
    EXPECT_TRUE(info.contains("Polygon")) << info.toStdString();
    EXPECT_TRUE(info.contains("Feature Count: 1")) << info.toStdString();
}

TEST(CitySurfaceGeoJson, RingsClosedOnceAndRefusals)
{
    struct Case {
        const char* name;
        std::function<void(CityQueryModel&)> change;
        std::string message;
    };
    const std::vector<Case> cases {
        {"closed ring kept", [](CityQueryModel& m) { m.faces[1].rings = {{0, 3, 2, 0}}; }, "done"},
        {"repeated first of three", [](CityQueryModel& m) { m.faces[1].rings = {{0, 3, 0}}; }, "Invalid closed city surface ring"},
        {"two ids", [](CityQueryModel& m) { m.faces[1].rings = {{0, 3}}; }, "Invalid city surface ring"},
        {"no rings", [](CityQueryModel& m) { m.faces[1].rings.clear(); }, "City surface rings unavailable"},
        {"vertex outside", [](CityQueryModel& m) { m.faces[1].rings = {{0, 3, 8}}; }, "City surface export vertex outside source"},
        {"hidden", [](CityQueryModel& m) { m.faces[1].opacity = 0.0f; }, "City surface is hidden or inactive"},
        {"other LoD", [](CityQueryModel& m) { m.faces[1].lod = "1"; }, "City surface is hidden or inactive"},
    };
    for (const Case& c : cases) {
        CityQueryModel model = surfaceGeoJsonModel();
        c.change(model);
        const auto placed = model.placed();
        EXPECT_EQ(surfaceGeoJsonMessage([&] { Vantrel3D::citySurfaceGeoJson(*placed, 1, {}); }), c.message) << c.name;
    }
    CityQueryModel closed = surfaceGeoJsonModel();
    closed.faces[1].rings = {{0, 3, 2, 0}};
    EXPECT_EQ(Vantrel3D::citySurfaceGeoJson(*closed.placed(), 1, {}).value("geometry").toObject().value("coordinates").toArray()[0].toArray().size(), 4);

    // Metadata tests only the index: a hidden surface gets it.
    CityQueryModel hidden = surfaceGeoJsonModel();
    hidden.faces[1].visible = false;
    const auto hiddenModel = hidden.placed();
    EXPECT_EQ(Vantrel3D::citySurfaceGeoJsonMetadata(*hiddenModel, 1).size(), 8);
    EXPECT_EQ(surfaceGeoJsonMessage([&] { Vantrel3D::citySurfaceGeoJsonMetadata(*hiddenModel, 2); }),
        "out of range: City surface index out of range");
    EXPECT_EQ(surfaceGeoJsonMessage([&] { Vantrel3D::citySurfaceGeoJson(*hiddenModel, 2, {}); }),
        "City surface export source unavailable");
    // A model that is not a city model is refused, not dereferenced.
    Vantrel3D::PlacedModel notCity;
    notCity.reference = hiddenModel->reference;
    EXPECT_EQ(surfaceGeoJsonMessage([&] { Vantrel3D::citySurfaceGeoJsonMetadata(notCity, 0); }),
        "City surface export source unavailable");
    EXPECT_EQ(surfaceGeoJsonMessage([&] { Vantrel3D::citySurfaceGeoJson(notCity, 0, {}); }),
        "City surface export source unavailable");
    // A city model whose vertex store is empty has no source to export from.
    auto noVertices = std::const_pointer_cast<Vantrel3D::PlacedModel>(surfaceGeoJsonModel().placed());
    std::const_pointer_cast<Vantrel3D::CityJsonModelData>(noVertices->cityJson)->sceneVertices =
        std::make_shared<const std::vector<Vantrel3D::Vec3d>>();
    EXPECT_EQ(surfaceGeoJsonMessage([&] { Vantrel3D::citySurfaceGeoJson(*noVertices, 0, {}); }),
        "City surface export source unavailable");
    auto unplaced = std::const_pointer_cast<Vantrel3D::PlacedModel>(surfaceGeoJsonModel().placed());
    unplaced->reference.reset();
    EXPECT_EQ(surfaceGeoJsonMessage([&] { Vantrel3D::citySurfaceGeoJsonMetadata(*unplaced, 0); }),
        "City surface export source unavailable");

    // Cancel runs per vertex and stops by throwing.
    int calls = 0;
    EXPECT_THROW(Vantrel3D::citySurfaceGeoJson(*surfaceGeoJsonModel().placed(), 0,
                     [&calls] {
                         if (++calls == 3)
                             throw std::logic_error("stop");
                     }),
        std::logic_error);
}
