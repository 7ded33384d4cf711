#include "viewer3d/city/CityGmlCrs.h"
#include "viewer3d/city/CityGmlSurfaceDocument.h"
#include "viewer3d/city/CityJsonCoordinates.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"

#include "../CityJsonFixtures.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

// [[inner]]: built step by step, since a braced copy would collapse a level.
QJsonArray wrapped(const QJsonArray& inner)
{
    QJsonArray middle;
    middle.append(inner);
    QJsonArray outer;
    outer.append(middle);
    return outer;
}

struct CrsRow {
    const char* text;
    int epsg;
    int vertical;
    const char* message;
};

TEST(CityGmlCrs, FormsInOrder)
{
    const char* unsupported = "CityGML import requires a supported EPSG identifier";
    const char* invalid = "Invalid CityGML EPSG code";
    const std::vector<CrsRow> rows {
        {"EPSG:25832", 25832, 0, nullptr},
        {"EPSG:25832+5783", 25832, 5783, nullptr},
        {"urn:ogc:def:crs,crs:EPSG:6.12.3:25832,crs:EPSG:6.12.3:5783", 25832, 5783, nullptr},
        {"urn:ogc:def:crs,crs:EPSG::25832,crs:EPSG::5783", 25832, 5783, nullptr},
        {"urn:ogc:def:crs:EPSG::25832", 25832, 0, nullptr},
        {"http://www.opengis.net/def/crs/EPSG/0/4979", 4979, 0, nullptr},
        {"https://www.opengis.net/def/crs/EPSG/0/4979", 4979, 0, nullptr},
        {"EPSG:2147483647", 2147483647, 0, nullptr},
        {"urn:ogc:def:crs:EPSG:6.12:25832", 0, 0, unsupported},
        {"epsg:25832", 0, 0, unsupported},
        {"EPSG:0", 0, 0, unsupported},
        {"EPSG:025832", 0, 0, unsupported},
        {"EPSG:25832 ", 0, 0, unsupported},
        {" EPSG:25832", 0, 0, unsupported},
        {"EPSG:25832\n", 0, 0, unsupported},
        {"", 0, 0, unsupported},
        {"EPSG:25832+0", 0, 0, unsupported},
        {"EPSG:12345678901", 0, 0, invalid},
        {"EPSG:2147483648", 0, 0, invalid},
        {"EPSG:25832+12345678901", 0, 0, invalid},
    };
    for (const CrsRow& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        if (row.message) {
            const Thrown thrown = thrownBy([&] { parseCityGmlCrs(text); });
            EXPECT_EQ(thrown.message, row.message) << row.text;
            EXPECT_EQ(thrown.kind, "invalid_argument") << row.text;
            continue;
        }
        const CityGmlCrs crs = parseCityGmlCrs(text);
        EXPECT_EQ(crs.srsName, text);
        EXPECT_EQ(crs.epsg, row.epsg) << row.text;
        EXPECT_EQ(crs.verticalEpsg, row.vertical) << row.text;
    }
}

std::vector<Vec3d> squareRing(double z)
{
    return {{0, 0, z}, {4, 0, z}, {4, 4, z}, {0, 4, z}};
}

CityGmlSurface polygon(const QString& object, const QString& polygonId, double z)
{
    CityGmlSurface surface;
    surface.objectId = object;
    surface.lod = QStringLiteral("2");
    surface.polygonId = polygonId;
    surface.geometryType = QStringLiteral("Polygon");
    surface.rings = {squareRing(z)};
    return surface;
}

CityGmlDocument oneBuilding()
{
    CityGmlDocument document;
    document.srsName = QStringLiteral("EPSG:25832+5783");
    document.objects.push_back({QStringLiteral("b1"), QStringLiteral("Building"), {}, QStringLiteral("house"),
        QJsonObject {{"measuredHeight", 3}}, {}});
    return document;
}

TEST(CityGmlSurfaceDocument, OneRoofBuilding)
{
    CityGmlDocument gml = oneBuilding();
    gml.metadata = QJsonArray {QJsonValue(QJsonObject {{"name", "x"}})};
    CityGmlSurface roof = polygon("b1", {}, 3);
    roof.semanticType = QStringLiteral("RoofSurface");
    roof.semanticId = QStringLiteral("rs");
    gml.surfaces.push_back(roof);

    const CityJsonDocument document = cityGmlSurfaceDocument(gml, {});
    const QJsonObject& json = document.json;
    EXPECT_EQ(json.value("type"), "CityJSON");
    EXPECT_EQ(json.value("version"), "2.0");
    EXPECT_EQ(bytesOf(json.value("transform").toObject()), "{\"scale\":[1,1,1],\"translate\":[0,0,0]}");
    EXPECT_FALSE(json.contains("appearance"));
    const QJsonObject metadata = json.value("metadata").toObject();
    EXPECT_EQ(metadata.value("referenceSystem"), "https://www.opengis.net/def/crs/EPSG/0/25832");
    EXPECT_EQ(metadata.value("sourceFormat"), "CityGML 2.0");
    EXPECT_EQ(metadata.value("sourceCrs"), "EPSG:25832+5783");
    EXPECT_EQ(metadata.value("cityGmlVerticalEpsg"), 5783);
    EXPECT_EQ(metadata.value("sourceMetadata"), gml.metadata);
    EXPECT_EQ(cityJsonEpsg(document), 25832);

    const QJsonObject building = json.value("CityObjects").toObject().value("b1").toObject();
    EXPECT_EQ(building.value("type"), "Building");
    EXPECT_EQ(building.value("attributes").toObject(), (QJsonObject {{"measuredHeight", 3}, {"name", "house"}}));
    EXPECT_FALSE(building.contains("parents"));
    EXPECT_FALSE(building.contains("children"));
    const QJsonArray geometries = building.value("geometry").toArray();
    ASSERT_EQ(geometries.size(), 1);
    const QJsonObject expected {{"type", "MultiSurface"}, {"lod", "2"},
        {"boundaries", wrapped(QJsonArray {0, 1, 2, 3})}, {"gmlPolygonId", ""},
        {"gmlGeometryType", "Polygon"},
        {"semantics", QJsonObject {{"surfaces", QJsonArray {QJsonValue(QJsonObject {{"type", "RoofSurface"},
                                                    {"gmlSurfaceId", "rs"}, {"gmlPolygonId", ""}})}},
                          {"values", QJsonArray {0}}}}};
    EXPECT_EQ(geometries.at(0).toObject(), expected);
    ASSERT_EQ(document.vertices.size(), 4u);
    EXPECT_EQ(document.vertices[2].x, 4.0);
    EXPECT_EQ(json.value("vertices").toArray().at(2), (QJsonArray {4.0, 4.0, 3.0}));
    EXPECT_TRUE(document.notes.isEmpty());
    EXPECT_TRUE(document.instances.empty());
}

TEST(CityGmlSurfaceDocument, SolidsPatchesAndSharedCorners)
{
    CityGmlDocument gml = oneBuilding();
    CityGmlSurface wall = polygon("b1", "w1", 0);
    wall.solidId = QStringLiteral("s1");
    wall.shellIndex = 0;
    wall.solidOrdinal = 17;
    wall.compositeSurfaceIds = QStringList {"c1"};
    CityGmlSurface loose = polygon("b1", "p2", 0);
    loose.multiGeometryIds = QStringList {"mg"};
    CityGmlSurface patch = polygon("b1", {}, 1);
    patch.geometryType = QStringLiteral("TriangulatedSurface");
    patch.patchType = QStringLiteral("Triangle");
    patch.rings = {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}};
    patch.surfaceId = QStringLiteral("tin");
    patch.patchIndex = 2;
    gml.surfaces = {wall, loose, patch};

    const CityJsonDocument document = cityGmlSurfaceDocument(gml, {});
    const QJsonArray geometries
        = document.json.value("CityObjects").toObject().value("b1").toObject().value("geometry").toArray();
    ASSERT_EQ(geometries.size(), 3);
    const QJsonObject solid = geometries.at(0).toObject();
    EXPECT_EQ(solid.value("gmlSolidId"), "s1");
    EXPECT_EQ(solid.value("gmlShellIndex"), 0);
    EXPECT_EQ(solid.value("gmlSolidSourceKey"), "17");
    EXPECT_EQ(solid.value("gmlCompositeSurfaceIds"), QJsonArray {"c1"});
    const QJsonObject outside = geometries.at(1).toObject();
    for (const char* key : {"gmlSolidId", "gmlShellIndex", "gmlSolidSourceKey", "gmlPatchIndex", "semantics"})
        EXPECT_FALSE(outside.contains(key)) << key;
    EXPECT_EQ(outside.value("gmlMultiGeometryIds"), QJsonArray {"mg"});
    // Shared corners are written once per use.
    EXPECT_EQ(outside.value("boundaries"), wrapped(QJsonArray {4, 5, 6, 7}));
    EXPECT_EQ(document.vertices.size(), 11u);
    const QJsonObject tin = geometries.at(2).toObject();
    EXPECT_EQ(tin.value("gmlSurfaceGeometryId"), "tin");
    EXPECT_EQ(tin.value("gmlPatchIndex"), 2);
    EXPECT_EQ(tin.value("gmlPatchType"), "Triangle");

    // Every identity key reads back through the surface extraction.
    const CityJsonSurfaces surfaces = cityJsonSurfaces(document, 1000, 100000, {});
    ASSERT_EQ(surfaces.surfaces.size(), 3u);
    EXPECT_EQ(surfaces.surfaces[0].polygonId, "w1");
    EXPECT_EQ(surfaces.surfaces[0].solidId, "s1");
    EXPECT_EQ(surfaces.surfaces[0].solidSourceKey, "17");
    EXPECT_EQ(surfaces.surfaces[0].shellIndex, 0);
    EXPECT_EQ(surfaces.surfaces[0].compositeSurfaceIds, QStringList {"c1"});
    EXPECT_EQ(surfaces.surfaces[1].multiGeometryIds, QStringList {"mg"});
    EXPECT_EQ(surfaces.surfaces[2].surfaceId, "tin");
    EXPECT_EQ(surfaces.surfaces[2].patchIndex, 2);
    EXPECT_EQ(surfaces.surfaces[2].sourcePatchType, "Triangle");
    EXPECT_EQ(surfaces.surfaces[2].sourceGeometryType, "TriangulatedSurface");
}

TEST(CityGmlSurfaceDocument, Appearance)
{
    CityGmlDocument gml = oneBuilding();
    CityGmlSurface first = polygon("b1", "p1", 0);
    first.compositeSurfaceIds = QStringList {"comp"};
    first.ringIds = QStringList {"r1"};
    CityGmlSurface second = polygon("b1", "p2", 1);
    second.compositeSurfaceIds = QStringList {"comp"};
    gml.surfaces = {first, second};

    // Only a texture: "materials" is there and empty.
    CityGmlTexture texture;
    texture.theme = QStringLiteral("photo");
    texture.image = QStringLiteral("roof.png");
    texture.wrapMode = QStringLiteral("wrap");
    texture.type = QStringLiteral("PNG");
    CityGmlTextureTarget target;
    target.surface = QStringLiteral("p1");
    target.ringUvs.insert(QStringLiteral("r1"),
        QJsonArray {QJsonArray {0, 0}, QJsonArray {1, 0}, QJsonArray {1, 1}, QJsonArray {0, 1}});
    texture.targets = {target};
    gml.textures = {texture};
    CityJsonDocument document = cityGmlSurfaceDocument(gml, {});
    QJsonObject appearance = document.json.value("appearance").toObject();
    EXPECT_EQ(appearance.value("materials"), QJsonArray());
    EXPECT_EQ(appearance.value("textures").toArray().at(0).toObject(),
        (QJsonObject {{"type", "PNG"}, {"image", "roof.png"}, {"wrapMode", "wrap"}, {"cityGmlTextureType", ""},
            {"cityGmlBorderColor", QJsonArray()}}));
    EXPECT_EQ(appearance.value("vertices-texture").toArray().size(), 4);
    QJsonArray geometries
        = document.json.value("CityObjects").toObject().value("b1").toObject().value("geometry").toArray();
    EXPECT_EQ(geometries.at(0).toObject().value("texture"),
        (QJsonObject {{"photo", QJsonObject {{"values", wrapped(QJsonArray {0, 0, 1, 2, 3})}}}}));
    EXPECT_FALSE(geometries.at(1).toObject().contains("texture"));

    // A composite material applies to both polygons; another theme on one
    // polygon adds a second entry there.
    gml.materials.push_back({QStringLiteral("day"), QStringLiteral("b1"), QStringList {"comp"},
        QJsonObject {{"name", "stone"}}});
    gml.materials.push_back({QStringLiteral("night"), QStringLiteral("b1"), QStringList {"p2"},
        QJsonObject {{"name", "dark"}}});
    document = cityGmlSurfaceDocument(gml, {});
    appearance = document.json.value("appearance").toObject();
    EXPECT_EQ(appearance.value("materials"),
        (QJsonArray {QJsonObject {{"name", "stone"}}, QJsonObject {{"name", "dark"}}}));
    geometries = document.json.value("CityObjects").toObject().value("b1").toObject().value("geometry").toArray();
    EXPECT_EQ(geometries.at(0).toObject().value("material"),
        (QJsonObject {{"day", QJsonObject {{"value", 0}}}}));
    EXPECT_EQ(geometries.at(1).toObject().value("material"),
        (QJsonObject {{"day", QJsonObject {{"value", 0}}}, {"night", QJsonObject {{"value", 1}}}}));

    gml.textures[0].targets[0].surface = QStringLiteral("nowhere");
    EXPECT_EQ(thrownBy([&] { cityGmlSurfaceDocument(gml, {}); }).message, "Missing CityGML texture target");
}

TEST(CityGmlSurfaceDocument, PartsWindowsAndLimits)
{
    CityGmlDocument gml = oneBuilding();
    gml.objects.push_back({QStringLiteral("bp"), QStringLiteral("BuildingPart"), QStringLiteral("b1"), {}, {}, {}});
    gml.objects.push_back(
        {QStringLiteral("w"), QStringLiteral("Window"), QStringLiteral("bp"), {}, {}, QStringLiteral("wall")});
    gml.surfaces = {polygon("bp", "p", 0)};
    const CityJsonDocument document = cityGmlSurfaceDocument(gml, {});
    const QJsonObject objects = document.json.value("CityObjects").toObject();
    EXPECT_EQ(objects.value("b1").toObject().value("children"), QJsonArray {"bp"});
    EXPECT_FALSE(objects.value("b1").toObject().contains("parents"));
    EXPECT_EQ(objects.value("bp").toObject().value("parents"), QJsonArray {"b1"});
    EXPECT_EQ(objects.value("bp").toObject().value("children"), QJsonArray {"w"});
    EXPECT_EQ(objects.value("bp").toObject().value("attributes"), (QJsonObject {{"name", ""}}));
    EXPECT_EQ(objects.value("w").toObject().value("attributes").toObject().value("gml:parentSurfaceId"), "wall");
    EXPECT_EQ(objects.value("w").toObject().value("geometry"), QJsonArray());

    // 25000 squares are exactly 100000 vertices; one corner more is refused.
    CityGmlDocument big = oneBuilding();
    big.surfaces.assign(25000, polygon("b1", {}, 0));
    EXPECT_EQ(cityGmlSurfaceDocument(big, {}).vertices.size(), 100000u);
    big.surfaces.back().rings.front().push_back({2, 5, 0});
    const Thrown over = thrownBy([&] { cityGmlSurfaceDocument(big, {}); });
    EXPECT_EQ(over.message, "CityGML import exceeds 100000 vertices");
    EXPECT_EQ(over.kind, "invalid_argument");

    big.srsName = QStringLiteral("EPSG:0");
    EXPECT_EQ(thrownBy([&] { cityGmlSurfaceDocument(big, {}); }).message,
        "CityGML import requires a supported EPSG identifier");
    int calls = 0;
    EXPECT_EQ(thrownBy([&] {
        cityGmlSurfaceDocument(gml, [&] {
            if (++calls == 3)
                throw std::runtime_error("stop");
        });
    }).message,
        "stop");
}

} // namespace
