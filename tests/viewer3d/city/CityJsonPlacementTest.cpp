#include "CityJsonFixtures.h"
#include "CityPlacementFixtures.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/city/CityJsonPartStore.h"
#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/city/CityJsonGeometryError.h"
#include "viewer3d/city/CityJsonSurfaceTriangulation.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <set>
#include <stdexcept>

using namespace Vantrel3D;

using namespace Vantrel3DTest;

TEST(CityJsonPlacement, TwoBuildingsBecomeAFaceTableAndRenderVertices)
{
    TwoBuildings city;
    const auto reference = sceneReference();
    const auto model = placeCityJson(city.document, city.sourcePath, reference, lod2Settings(), {}, nullptr);
    ASSERT_TRUE(model && model->cityJson && model->materials);
    const CityJsonModelData& data = *model->cityJson;
    EXPECT_EQ(model->reference, reference);
    EXPECT_EQ(model->source, city.sourcePath);
    EXPECT_EQ(data.activeLod, "2");
    EXPECT_EQ(data.lods, QStringList{"2"});
    EXPECT_FALSE(data.sceneTime.enabled);
    ASSERT_EQ(data.faces.size(), 8u) << "six solid faces, P2's roof and ground; LoD 1 skipped";
    ASSERT_EQ(data.sceneVertices->size(), city.document.vertices.size());

    std::uint64_t triangles = 0;
    std::uint64_t expectedFirst = 0;
    for (const CityJsonModelFace& face : data.faces) {
        EXPECT_EQ(face.firstVertex, expectedFirst);
        EXPECT_EQ(face.vertexCount, 3 * face.triangles->size());
        EXPECT_LE(face.firstVertex + face.vertexCount, model->vertices.size());
        expectedFirst += face.vertexCount;
        triangles += face.triangles->size();
        EXPECT_TRUE(face.visible);
    }
    EXPECT_EQ(model->vertices.size(), 3 * triangles);

    const auto colourOf = [&](const CityJsonModelFace* face) {
        const TerrainVertex& v = model->vertices.at(face->firstVertex);
        return std::array<float, 3>{v.baseColor[0], v.baseColor[1], v.baseColor[2]};
    };
    EXPECT_EQ(colourOf(faceOf(data, "B1", "RoofSurface")), (std::array<float, 3>{0.72f, 0.24f, 0.17f}));
    EXPECT_EQ(colourOf(faceOf(data, "B1", "GroundSurface")), (std::array<float, 3>{0.35f, 0.40f, 0.30f}));
    EXPECT_EQ(colourOf(faceOf(data, "P2", "RoofSurface")), (std::array<float, 3>{0.72f, 0.24f, 0.17f}));
    const CityJsonModelFace* south = faceOf(data, "B1", "WallSurface", 0);
    const CityJsonModelFace* east = faceOf(data, "B1", "WallSurface", 1);
    const CityJsonModelFace* north = faceOf(data, "B1", "WallSurface", 2);
    const CityJsonModelFace* west = faceOf(data, "B1", "WallSurface", 3);
    EXPECT_EQ(colourOf(south), (std::array<float, 3>{1.0f, 0.0f, 0.0f})) << "diffuse colour";
    EXPECT_EQ(model->vertices.at(south->firstVertex).morphNormal[2], 0.5f) << "emissive colour";
    EXPECT_EQ(colourOf(north), (std::array<float, 3>{0.80f, 0.77f, 0.67f}));
    EXPECT_EQ(colourOf(west), (std::array<float, 3>{1.0f, 1.0f, 1.0f})) << "textured";
    EXPECT_EQ(south->material.value("name").toString(), "red");
    EXPECT_EQ(south->materialTheme, "m");
    EXPECT_FLOAT_EQ(north->opacity, 0.75f);
    EXPECT_EQ(west->textureTheme, "t");
    EXPECT_EQ(west->textureImage, QDir::cleanPath(city.folder.filePath("wall.png")));

    // Texture coordinates of the west wall (ring 3, 0, 4, 7; uv v flipped).
    const std::map<std::uint64_t, std::array<float, 2>> expectedUv{
        {3, {0.0f, 1.0f}}, {0, {1.0f, 1.0f}}, {4, {1.0f, 0.75f}}, {7, {0.0f, 0.0f}}};
    for (std::uint64_t k = 0; k < west->vertexCount; ++k) {
        const std::uint64_t documentIndex = (*west->triangles)[k / 3][k % 3];
        const TerrainVertex& v = model->vertices.at(west->firstVertex + k);
        EXPECT_EQ(v.texcoord[0], expectedUv.at(documentIndex)[0]);
        EXPECT_EQ(v.texcoord[1], expectedUv.at(documentIndex)[1]);
        EXPECT_EQ(v.material, 2.0f);
        EXPECT_EQ(v.morphHeightUv[0], 1.0f);
    }
    EXPECT_NE(west->materialSlot, 0u);
    EXPECT_EQ(int(model->materials->instances.at(west->materialSlot).flags) & 64, 64);

    // The fully transparent wall is placed and visible but never drawn.
    EXPECT_FLOAT_EQ(east->opacity, 0.0f);
    EXPECT_GT(east->vertexCount, 0u);
    EXPECT_TRUE(east->visible);
    for (const ModelMaterialRange& range : model->materials->ranges)
        EXPECT_NE(range.firstVertex, east->firstVertex);
    EXPECT_EQ(model->materials->ranges.size(), data.faces.size() - 1);

    // Bounds and anchor.
    for (const TerrainVertex& v : model->vertices) {
        const float dx = v.position[0] - model->boundsCentre[0];
        const float dy = v.position[1] - model->boundsCentre[1];
        const float dz = v.position[2] - model->boundsCentre[2];
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), model->boundsRadius * 1.000001f);
    }
    const Vec3d first = (*data.sceneVertices)[(*data.faces.front().triangles)[0][0]];
    const Geodetic anchor = reference->fromEnu(first);
    EXPECT_DOUBLE_EQ(model->anchor.longitude, anchor.longitude);
    EXPECT_DOUBLE_EQ(model->anchor.latitude, anchor.latitude);
    EXPECT_DOUBLE_EQ(model->anchor.height, anchor.height);
    // Render positions: east, up, south; normals of the roof point up.
    const TerrainVertex& roof = model->vertices.at(faceOf(data, "B1", "RoofSurface")->firstVertex);
    EXPECT_NEAR(roof.position[1], 6.0f, 1e-4);
    EXPECT_NEAR(roof.normal[1], 1.0f, 1e-5);

    // Building attributes for the part's face, not for a Building's own face.
    EXPECT_EQ(faceOf(data, "P2", "RoofSurface")->buildingAttributes, (QJsonObject{{"owner", "city"}}));
    EXPECT_EQ(faceOf(data, "P2", "RoofSurface")->attributes, (QJsonObject{{"name", "part"}}));
    EXPECT_EQ(faceOf(data, "P2", "GroundSurface")->buildingAttributes, (QJsonObject{{"owner", "city"}}));
    EXPECT_TRUE(south->buildingAttributes.isEmpty());

    // Measures in scene metres.
    const CityJsonModelFace* roofFace = faceOf(data, "B1", "RoofSurface");
    EXPECT_NEAR(roofFace->area, 80.0, 1e-6);
    EXPECT_NEAR(roofFace->exteriorPerimeter, 36.0, 1e-6);
    EXPECT_EQ(roofFace->interiorPerimeter, 0.0);
    EXPECT_NEAR(south->area, 60.0, 1e-6);
}

TEST(CityJsonPlacement, FaceAreasMatchTriangulationAndGeos)
{
    TwoBuildings city;
    const auto model = placeCityJson(city.document, city.sourcePath, sceneReference(), lod2Settings(), {}, nullptr);
    const CityJsonModelData& data = *model->cityJson;
    CityJsonDocument scene;
    scene.vertices = *data.sceneVertices;
    CityJsonTriangulationOptions options;
    options.planarityTolerance = 0.05;
    double faces = 0.0;
    double triangulated = 0.0;
    for (const CityJsonModelFace& face : data.faces) {
        faces += face.area;
        triangulated += triangulateCityJsonSurface(scene, face, options).area;
    }
    EXPECT_NEAR(faces, triangulated, 1e-9 * triangulated);

    // The roof ring projected to its own plane, measured by GEOS.
    const CityJsonModelFace* roof = faceOf(data, "B1", "RoofSurface");
    const auto& ring = roof->rings.front();
    const Vec3d o = scene.vertices[ring[0]];
    const Vec3d a = scene.vertices[ring[1]];
    const Vec3d c = scene.vertices[ring[3]];
    const auto unit = [](Vec3d v) {
        const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vec3d{v.x / n, v.y / n, v.z / n};
    };
    const Vec3d u = unit({a.x - o.x, a.y - o.y, a.z - o.z});
    Vec3d w{c.x - o.x, c.y - o.y, c.z - o.z};
    const double along = w.x * u.x + w.y * u.y + w.z * u.z;
    const Vec3d v = unit({w.x - along * u.x, w.y - along * u.y, w.z - along * u.z});
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos, static_cast<unsigned>(ring.size() + 1), 2);
    for (std::size_t i = 0; i <= ring.size(); ++i) {
        const Vec3d p = scene.vertices[ring[i % ring.size()]];
        const Vec3d d{p.x - o.x, p.y - o.y, p.z - o.z};
        GEOSCoordSeq_setXY_r(geos, sequence, static_cast<unsigned>(i), d.x * u.x + d.y * u.y + d.z * u.z,
            d.x * v.x + d.y * v.y + d.z * v.z);
    }
    GEOSGeometry* polygon = GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, sequence), nullptr, 0);
    double geosArea = 0.0;
    GEOSArea_r(geos, polygon, &geosArea);
    GEOSGeom_destroy_r(geos, polygon);
    GEOS_finish_r(geos);
    EXPECT_NEAR(roof->area, geosArea, 1e-9 * geosArea);
}

TEST(CityJsonPlacement, AutomaticLodPlacesAllShowsOne)
{
    TwoBuildings city;
    CityJsonImportSettings settings = lod2Settings();
    settings.automaticLod = true;
    const auto model = placeCityJson(city.document, city.sourcePath, sceneReference(), settings, {}, nullptr);
    const CityJsonModelData& data = *model->cityJson;
    EXPECT_EQ(data.lods, (QStringList{"1", "2"}));
    ASSERT_EQ(data.faces.size(), 10u);
    std::size_t visible = 0;
    for (const CityJsonModelFace& face : data.faces) {
        EXPECT_EQ(face.visible, face.lod == "2");
        visible += face.visible;
    }
    EXPECT_EQ(visible, 8u);
    EXPECT_EQ(model->materials->ranges.size(), 7u) << "the LoD 1 roofs and the transparent wall are not drawn";

    settings.automaticLod = false;
    settings.lod = "1";
    const auto lod1 = placeCityJson(city.document, city.sourcePath, sceneReference(), settings, {}, nullptr);
    EXPECT_EQ(lod1->cityJson->faces.size(), 2u);
}

TEST(CityJsonPlacement, FiltersDecideVisibility)
{
    TwoBuildings city;
    CityJsonImportSettings settings = lod2Settings();
    settings.hiddenSurfaceTypes = {"WallSurface", "GroundSurface"};
    settings.attributeField = "name";
    settings.attributeContains = "PAR";
    const auto model = placeCityJson(city.document, city.sourcePath, sceneReference(), settings, {}, nullptr);
    std::vector<QString> shown;
    for (const CityJsonModelFace& face : model->cityJson->faces) {
        if (face.visible)
            shown.push_back(face.objectId + "/" + face.semantics.value("type").toString());
    }
    EXPECT_EQ(shown, std::vector<QString>{"P2/RoofSurface"});
    EXPECT_EQ(model->materials->ranges.size(), 1u);
}

namespace {

// A UTM 32N document read by the reader: a 6 x 6 m roof at the origin and,
// optionally, a surface whose ring is exactly collinear in source units.
CityJsonDocument utmDocument(bool collinear)
{
    const HorizontalTransform utm(QStringLiteral("EPSG:32632"));
    const auto centre = utm.fromWgs84(origin.longitude, origin.latitude);
    QJsonArray boundaries{QJsonValue(QJsonArray{QJsonValue(QJsonArray{0, 1, 2, 3})})};
    if (collinear)
        boundaries.append(QJsonArray{QJsonValue(QJsonArray{4, 5, 6})});
    const QJsonObject objects{{"R", QJsonObject{{"type", "Building"},
                                       {"geometry", QJsonArray{QJsonValue(QJsonObject{{"type", "MultiSurface"}, {"lod", "2"},
                                                        {"boundaries", boundaries}})}}}}};
    const QJsonArray vertices{QJsonArray{-3000, -3000, 3000}, QJsonArray{3000, -3000, 3000},
        QJsonArray{3000, 3000, 3000}, QJsonArray{-3000, 3000, 3000}, QJsonArray{0, 0, 0}, QJsonArray{1000, 1000, 0},
        QJsonArray{2000, 2000, 0}};
    QJsonObject root{{"type", "CityJSON"}, {"version", "2.0"}, {"CityObjects", objects}, {"vertices", vertices},
        {"transform", QJsonObject{{"scale", QJsonArray{0.001, 0.001, 0.001}},
                          {"translate", QJsonArray{centre[0], centre[1], 100.0}}}},
        {"metadata", QJsonObject{{"referenceSystem", "https://www.opengis.net/def/crs/EPSG/0/32632"}}}};
    return readCityJson(QJsonDocument(root).toJson(QJsonDocument::Compact), {}, {});
}

} // namespace

TEST(CityJsonPlacement, UtmSourcesAreRingCheckedOthersNot)
{
    CityJsonImportSettings settings = lod2Settings();
    settings.ellipsoidalMetres = true;
    const auto model = placeCityJson(utmDocument(false), "city.json", sceneReference(), settings, {}, nullptr);
    ASSERT_EQ(model->cityJson->faces.size(), 1u);
    EXPECT_NEAR(model->cityJson->faces[0].area, 36.0, 0.1) << "UTM scale distortion only";
    EXPECT_NEAR(model->vertices[0].position[1], 3.0f, 0.01f) << "3 m above the origin's ellipsoidal height";

    EXPECT_EQ(placementMessage([&] { placeCityJson(utmDocument(true), "city.json", sceneReference(), settings, {}, nullptr); }),
        "Source Cartesian ring is exactly collinear (zero area)");

    // The same collinear ring in geographic coordinates is left to the triangulation.
    const std::vector<Vec3d> enu{{-3, -3, 3}, {3, -3, 3}, {3, 3, 3}, {-3, 3, 3}, {0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
    const QJsonObject objects{{"R", QJsonObject{{"type", "Building"},
                                       {"geometry", QJsonArray{QJsonValue(QJsonObject{{"type", "MultiSurface"}, {"lod", "2"},
                                                        {"boundaries", QJsonArray{QJsonArray{QJsonValue(QJsonArray{0, 1, 2, 3})},
                                                                           QJsonArray{QJsonValue(QJsonArray{4, 5, 6})}}}})}}}}};
    EXPECT_NE(placementMessage([&] {
        placeCityJson(geographicDocument(objects, enu), "city.json", sceneReference(), lod2Settings(), {}, nullptr);
    }),
        "Source Cartesian ring is exactly collinear (zero area)");
}

TEST(CityJsonPlacement, CheckSourceRings)
{
    CityJsonDocument document;
    document.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {NAN, 0, 0}, {0, 0, 0}};
    const struct {
        std::vector<std::uint64_t> ring;
        const char* message;
    } rows[] = {
        {{0, 1, 3}, "accepted"},
        {{0, 5, 1, 3}, "accepted"},
        {{0, 1}, "CityJSON ring requires three vertices"},
        {{0, 1, 2}, "Source Cartesian ring is exactly collinear (zero area)"},
        {{0, 5, 0}, "Source Cartesian ring is exactly collinear (zero area)"},
        {{4, 1, 3}, "Non-finite distance coordinate"},
        {{0, 4, 3}, "Non-finite distance coordinate"},
    };
    for (const auto& row : rows) {
        CityJsonSurface surface;
        surface.rings = {row.ring};
        std::string message = "accepted";
        try {
            checkSourceRings(document, surface);
        } catch (const std::invalid_argument& error) {
            message = error.what();
        }
        EXPECT_EQ(message, row.message) << row.ring.size();
    }
}

namespace {

// n vertices on a horizontal circle of radius `radius` around (cx, cy).
void appendPolygon(std::vector<Vec3d>& enu, QJsonArray& boundaries, int n, double cx, double cy, double radius)
{
    QJsonArray ring;
    for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * M_PI * i / n;
        ring.append(static_cast<qint64>(enu.size()));
        enu.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle), 3.0});
    }
    boundaries.append(QJsonArray{QJsonValue(ring)});
}

CityJsonDocument polygonsDocument(const std::vector<std::pair<int, double>>& polygons)
{
    std::vector<Vec3d> enu;
    QJsonArray boundaries;
    double cy = -10.0;
    for (const auto& [n, radius] : polygons) {
        appendPolygon(enu, boundaries, n, 0.0, cy, radius);
        cy += 12.0;
    }
    const QJsonObject objects{{"P", QJsonObject{{"type", "Building"},
                                       {"geometry", QJsonArray{QJsonValue(QJsonObject{{"type", "MultiSurface"}, {"lod", "2"},
                                                        {"boundaries", boundaries}})}}}}};
    return geographicDocument(objects, enu);
}

} // namespace

TEST(CityJsonPlacement, EdgePairWorkloadBindsBeforeTheSurfaceCap)
{
    const char* workload = "CityJSON import validation workload budget exceeded";
    const struct {
        std::vector<std::pair<int, double>> polygons;
        const char* message;
    } rows[] = {
        {{{4000, 8.0}}, "placed"},
        {{{4001, 8.0}}, workload},
        {{{4096, 8.0}}, workload},
        {{{4000, 8.0}, {63, 4.0}}, "placed"},
        {{{4000, 8.0}, {64, 4.0}}, workload},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.polygons.front().first + (row.polygons.size() > 1 ? row.polygons.back().first : 0));
        const CityJsonDocument document = polygonsDocument(row.polygons);
        EXPECT_EQ(placementMessage([&] { placeCityJson(document, "city.json", sceneReference(), lod2Settings(), {}, nullptr); }),
            row.message);
    }
}

TEST(CityJsonPlacement, RenderVertexBudget)
{
    // One 20-gon repeated: 18 triangles each; the 17261st surface would pass
    // 932067 render vertices.
    std::vector<Vec3d> enu;
    QJsonArray boundaries;
    appendPolygon(enu, boundaries, 20, 0.0, 0.0, 5.0);
    const QJsonValue ring = boundaries.at(0);
    for (int i = 1; i < 17261; ++i)
        boundaries.append(ring);
    const QJsonObject objects{{"P", QJsonObject{{"type", "Building"},
                                       {"geometry", QJsonArray{QJsonValue(QJsonObject{{"type", "MultiSurface"}, {"lod", "2"},
                                                        {"boundaries", boundaries}})}}}}};
    const CityJsonDocument document = geographicDocument(objects, enu);
    EXPECT_EQ(placementMessage([&] { placeCityJson(document, "city.json", sceneReference(), lod2Settings(), {}, nullptr); }),
        "CityJSON render geometry exceeds 64 MiB");
}

TEST(CityJsonPlacement, Refusals)
{
    TwoBuildings city;
    const CityJsonDocument& document = city.document;
    const auto placeWith = [&](const CityJsonImportSettings& settings) {
        return placementMessage([&] { placeCityJson(document, city.sourcePath, sceneReference(), settings, {}, nullptr); });
    };

    auto copy = std::make_shared<const CityJsonDocument>(document);
    CityJsonPartStore otherStore(copy, 1 << 20, 4, {});
    EXPECT_EQ(placementMessage([&] {
        placeCityJson(document, city.sourcePath, sceneReference(), lod2Settings(), {}, &otherStore);
    }),
        "City part store belongs to another source snapshot");

    CityJsonImportSettings settings = lod2Settings();
    settings.planarityToleranceMetres = 2.0;
    EXPECT_EQ(placeWith(settings), "Invalid CityJSON import settings");
    settings = lod2Settings();
    settings.materialTheme = "winter";
    EXPECT_EQ(placeWith(settings), "Selected CityJSON theme is unavailable at this LoD");
    settings = lod2Settings();
    settings.textureTheme = "t";
    settings.lod = "1";
    EXPECT_EQ(placeWith(settings), "Selected CityJSON theme is unavailable at this LoD");
    EXPECT_EQ(placementMessage([&] { placeCityJson(document, city.sourcePath, nullptr, lod2Settings(), {}, nullptr); }),
        "Open a scene with a verified height reference");
    EXPECT_EQ(placementMessage([&] {
        placeCityJson(document, city.sourcePath, sceneReference(HeightDatum::Unknown), lod2Settings(), {}, nullptr);
    }),
        "Open a scene with a verified height reference");
    settings = lod2Settings();
    settings.automaticLod = true;
    settings.lod = "3";
    EXPECT_EQ(placeWith(settings), "Initial CityJSON LoD missing");
    settings = lod2Settings();
    settings.lod = "3";
    EXPECT_EQ(placeWith(settings), "No CityJSON surfaces at the selected LoD");

    CityJsonDocument withPoints = document;
    QJsonObject objects = withPoints.json.value("CityObjects").toObject();
    QJsonObject b1 = objects.value("B1").toObject();
    QJsonArray geometries = b1.value("geometry").toArray();
    geometries.append(QJsonObject{{"type", "MultiPoint"}, {"lod", "2"}, {"boundaries", QJsonArray{0, 1}}});
    b1.insert("geometry", geometries);
    objects.insert("B1", b1);
    withPoints.json.insert("CityObjects", objects);
    EXPECT_EQ(placementMessage([&] { placeCityJson(withPoints, city.sourcePath, sceneReference(), lod2Settings(), {}, nullptr); }),
        "CityJSON contains unsupported geometry; import would be incomplete");

    // 30 m east lies outside the local range of +-20 render units.
    const QJsonObject far{{"F", QJsonObject{{"type", "Building"},
                                    {"geometry", QJsonArray{QJsonValue(QJsonObject{{"type", "MultiSurface"}, {"lod", "2"},
                                                     {"boundaries", QJsonArray{QJsonValue(QJsonArray{QJsonValue(QJsonArray{0, 1, 2})})}}})}}}}};
    EXPECT_EQ(placementMessage([&] {
        placeCityJson(geographicDocument(far, {{0, 0, 0}, {30, 0, 0}, {0, 5, 0}}), "city.json", sceneReference(),
            lod2Settings(), {}, nullptr);
    }),
        "CityJSON outside local scene range");
}

TEST(CityJsonPlacement, TriangleCollapsedAtRenderPrecisionNamesItsSurface)
{
    // Valid in double metres, one point in float render coordinates.
    const QJsonObject objects{{"b1", QJsonObject{{"type", "Building"},
                                        {"geometry", QJsonArray{QJsonValue(QJsonObject{{"type", "MultiSurface"}, {"lod", "2.2"},
                                                         {"boundaries", QJsonArray{QJsonArray{QJsonValue(QJsonArray{0, 1, 2})},
                                                                            QJsonArray{QJsonValue(QJsonArray{3, 4, 5})},
                                                                            QJsonArray{QJsonValue(QJsonArray{3, 4, 5})},
                                                                            QJsonArray{QJsonValue(QJsonArray{6, 7, 8})}}}})}}}}};
    const double d = 5e-7;
    const std::vector<Vec3d> enu{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1},
        {19.5, 19.5, 19.5}, {19.5 + d, 19.5, 19.5}, {19.5, 19.5 + d, 19.5}};
    CityJsonImportSettings settings = lod2Settings();
    settings.lod = "2.2";
    try {
        placeCityJson(geographicDocument(objects, enu), "city.json", sceneReference(), settings, {}, nullptr);
        ADD_FAILURE() << "placed";
    } catch (const CityJsonGeometryError& error) {
        EXPECT_EQ(error.code, "render-precision");
        EXPECT_EQ(error.objectId, "b1");
        EXPECT_EQ(error.geometryIndex, 0u);
        EXPECT_EQ(error.lod, "2.2");
        EXPECT_EQ(error.boundaryPath, std::vector<int>{3});
        EXPECT_STREQ(error.what(), "Object b1, geometry 0, LoD 2.2, boundary 3: CityJSON triangle collapsed at render precision");
    }
}

TEST(CityJsonPlacement, CancelPassesThroughAtEveryCheckpoint)
{
    TwoBuildings city;
    int calls = 0;
    placeCityJson(city.document, city.sourcePath, sceneReference(), lod2Settings(), [&] { ++calls; }, nullptr);
    ASSERT_GT(calls, 20);
    for (int stopAt : {1, calls / 2, calls}) {
        int seen = 0;
        EXPECT_THROW(placeCityJson(city.document, city.sourcePath, sceneReference(), lod2Settings(),
                         [&] {
                             if (++seen == stopAt)
                                 throw std::logic_error("stop");
                         },
                         nullptr),
            std::logic_error);
    }
}

TEST(CityJsonPlacement, PartStoreOfTheSameDocumentIsUsed)
{
    TwoBuildings city;
    auto source = std::make_shared<const CityJsonDocument>(city.document);
    CityJsonPartStore store(source, 1 << 24, 8, {});
    CityJsonImportSettings settings = lod2Settings();
    settings.objectScope = "P2";
    const auto model = placeCityJson(*source, city.sourcePath, sceneReference(), settings, {}, &store);
    std::set<QString> objects;
    for (const CityJsonModelFace& face : model->cityJson->faces)
        objects.insert(face.objectId);
    EXPECT_EQ(objects, (std::set<QString>{"P2"}));
    EXPECT_EQ(store.misses, 1u);
}
