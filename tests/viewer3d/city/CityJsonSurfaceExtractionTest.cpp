#include "viewer3d/city/CityJsonGeometryError.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"

#include "CityJsonFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

using Vantrel3DTest::kLimits;

CityJsonDocument documentOf(const QJsonObject& objects, const QJsonArray& vertices = unitCubeVertices())
{
    return readCityJson(bytesOf(cityJsonRoot(objects, vertices)), {}, kLimits);
}

CityJsonDocument oneGeometry(const QJsonObject& geometry)
{
    return documentOf(QJsonObject {{"b", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(geometry)}}}}});
}

QJsonArray square(int a, int b, int c, int d)
{
    return QJsonArray {QJsonValue(QJsonArray {a, b, c, d})};
}

QJsonObject semanticSurfaces(const QJsonArray& values)
{
    return QJsonObject {{"surfaces", QJsonArray {QJsonObject {{"type", "RoofSurface"}}, QJsonObject {{"type", "WallSurface"}}}},
        {"values", values}};
}

CityJsonSurfaces surfacesOf(const CityJsonDocument& document)
{
    return cityJsonSurfaces(document, 100000, 1000000, {});
}

TEST(CityJsonSurfaces, MultiSurfaceWithSemanticValueAndNull)
{
    const CityJsonSurfaces result = surfacesOf(oneGeometry(QJsonObject {{"type", "MultiSurface"}, {"lod", 2},
        {"boundaries", QJsonArray {square(0, 1, 2, 3), square(4, 5, 6, 7)}},
        {"semantics", semanticSurfaces(QJsonArray {0, QJsonValue::Null})}}));
    ASSERT_EQ(result.surfaces.size(), 2u);
    EXPECT_TRUE(result.unsupported.isEmpty());
    const CityJsonSurface& first = result.surfaces[0];
    EXPECT_EQ(first.objectId, "b");
    EXPECT_EQ(first.lod, "2");
    EXPECT_EQ(first.boundaryPath, std::vector<int> {0});
    ASSERT_TRUE(first.semanticIndex.has_value());
    EXPECT_EQ(*first.semanticIndex, 0);
    EXPECT_EQ(first.semantics.value("type").toString(), "RoofSurface");
    EXPECT_EQ(first.rings, (std::vector<std::vector<std::uint64_t>> {{0, 1, 2, 3}}));
    EXPECT_EQ(first.buildingIds, QStringList {"b"});
    EXPECT_EQ(first.shellIndex, -1);
    EXPECT_EQ(first.patchIndex, -1);
    const CityJsonSurface& second = result.surfaces[1];
    EXPECT_EQ(second.boundaryPath, std::vector<int> {1});
    EXPECT_FALSE(second.semanticIndex.has_value());
    EXPECT_TRUE(second.semantics.isEmpty());
}

TEST(CityJsonSurfaces, SolidOfTwoShellsHasShellAndSurfacePaths)
{
    const QJsonArray shell {square(0, 1, 2, 3), square(4, 5, 6, 7)};
    const CityJsonSurfaces result = surfacesOf(oneGeometry(QJsonObject {{"type", "Solid"}, {"lod", "2.2"},
        {"boundaries", QJsonArray {shell, shell}},
        {"semantics", semanticSurfaces(QJsonArray {QJsonArray {0, 1}, QJsonArray {1, QJsonValue::Null}})}}));
    ASSERT_EQ(result.surfaces.size(), 4u);
    const std::vector<std::vector<int>> paths {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(result.surfaces[i].boundaryPath, paths[i]) << i;
    EXPECT_EQ(result.surfaces[2].semantics.value("type").toString(), "WallSurface");
    EXPECT_EQ(result.surfaces[0].lod, "2.2");
}

TEST(CityJsonSurfaces, CityGmlIdentitiesAreCopied)
{
    const CityJsonSurfaces result = surfacesOf(oneGeometry(QJsonObject {{"type", "MultiSurface"},
        {"boundaries", QJsonArray {QJsonValue(square(0, 1, 2, 3))}}, {"gmlPolygonId", "p1"}, {"gmlSolidId", "s1"},
        {"gmlSolidSourceKey", "k"}, {"gmlShellIndex", 0}, {"gmlSurfaceGeometryId", "sg"}, {"gmlPatchIndex", 2},
        {"gmlGeometryType", "TriangulatedSurface"}, {"gmlPatchType", "Triangle"},
        {"gmlCompositeSurfaceIds", QJsonArray {"c1", "c2"}}, {"gmlMultiGeometryIds", QJsonArray {"m"}}}));
    ASSERT_EQ(result.surfaces.size(), 1u);
    const CityJsonSurface& s = result.surfaces[0];
    EXPECT_EQ(s.polygonId, "p1");
    EXPECT_EQ(s.solidId, "s1");
    EXPECT_EQ(s.solidSourceKey, "k");
    EXPECT_EQ(s.shellIndex, 0);
    EXPECT_EQ(s.surfaceId, "sg");
    EXPECT_EQ(s.patchIndex, 2);
    EXPECT_EQ(s.sourceGeometryType, "TriangulatedSurface");
    EXPECT_EQ(s.sourcePatchType, "Triangle");
    EXPECT_EQ(s.compositeSurfaceIds, (QStringList {"c1", "c2"}));
    EXPECT_EQ(s.multiGeometryIds, QStringList {"m"});
}

struct GeometryErrorCase {
    const char* name;
    QJsonObject geometry;
    const char* reason;
    std::vector<int> path;
};

void PrintTo(const GeometryErrorCase& row, std::ostream* out)
{
    *out << row.name;
}

class CityJsonSurfaceRefusal : public ::testing::TestWithParam<GeometryErrorCase> {};

TEST_P(CityJsonSurfaceRefusal, IsAGeometryErrorWithItsPath)
{
    const GeometryErrorCase& row = GetParam();
    const CityJsonDocument document = oneGeometry(row.geometry);
    try {
        surfacesOf(document);
        FAIL() << "no exception";
    } catch (const CityJsonGeometryError& error) {
        EXPECT_EQ(error.reason.toStdString(), row.reason);
        EXPECT_EQ(error.code, "surface-extraction");
        EXPECT_EQ(error.objectId, "b");
        EXPECT_EQ(error.geometryIndex, 0u);
        EXPECT_EQ(error.lod, "2");
        EXPECT_EQ(error.boundaryPath, row.path);
    }
}

QJsonObject surfaceGeometry(const QJsonArray& boundaries, const QJsonObject& extra = {})
{
    QJsonObject geometry {{"type", "MultiSurface"}, {"lod", "2"}, {"boundaries", boundaries}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        geometry.insert(it.key(), it.value());
    return geometry;
}

QJsonArray oneRing(const QJsonArray& ring)
{
    return QJsonArray {QJsonValue(QJsonArray {QJsonValue(ring)})};
}

INSTANTIATE_TEST_SUITE_P(Extraction, CityJsonSurfaceRefusal,
    ::testing::Values(
        GeometryErrorCase {"closingVertexRepeated", surfaceGeometry(oneRing(QJsonArray {0, 1, 2, 0})),
            "CityJSON rings must not repeat the closing vertex", {0}},
        GeometryErrorCase {"consecutiveRepeat", surfaceGeometry(oneRing(QJsonArray {0, 1, 1, 2})),
            "Repeated consecutive CityJSON ring vertex", {0}},
        GeometryErrorCase {"twoDistinct", surfaceGeometry(oneRing(QJsonArray {0, 1, 0, 1})),
            "CityJSON rings must not repeat the closing vertex", {0}},
        GeometryErrorCase {"twoEntries", surfaceGeometry(oneRing(QJsonArray {0, 1})),
            "CityJSON ring requires at least three vertices", {0}},
        GeometryErrorCase {"emptySurface", surfaceGeometry(QJsonArray {square(0, 1, 2, 3), QJsonArray {}}),
            "CityJSON surface requires an exterior ring", {1}},
        GeometryErrorCase {"surfaceNotArray",
            QJsonObject {{"type", "Solid"}, {"lod", "2"}, {"boundaries", QJsonArray {QJsonValue(QJsonArray {square(0, 1, 2, 3), 5})}}},
            "Invalid CityJSON boundary nesting", {0, 1}},
        GeometryErrorCase {"semanticShape",
            QJsonObject {{"type", "Solid"}, {"lod", "2"},
                {"boundaries", QJsonArray {QJsonArray {QJsonValue(square(0, 1, 2, 3))}, QJsonArray {QJsonValue(square(4, 5, 6, 7))}}},
                {"semantics", semanticSurfaces(QJsonArray {QJsonValue(QJsonArray {0})})}},
            "CityJSON semantic shape does not match boundaries", {}},
        GeometryErrorCase {"badSemanticIndex",
            surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))},
                QJsonObject {{"semantics", semanticSurfaces(QJsonArray {QJsonValue(QJsonArray {0})})}}),
            "Invalid CityJSON surface semantic index", {0}},
        GeometryErrorCase {"unknownSourceType",
            surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))}, QJsonObject {{"gmlGeometryType", "Curve"}}),
            "Unknown CityGML source geometry type", {0}},
        GeometryErrorCase {"numericSourceType",
            surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))}, QJsonObject {{"gmlGeometryType", 1}}),
            "Invalid CityGML source geometry type", {0}},
        GeometryErrorCase {"patchWithoutIndex",
            surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))},
                QJsonObject {{"gmlGeometryType", "Surface"}, {"gmlPatchType", "Rectangle"}}),
            "Incompatible CityGML source patch type", {0}},
        GeometryErrorCase {"polygonPatchInTin",
            surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))},
                QJsonObject {{"gmlGeometryType", "TriangulatedSurface"}, {"gmlPatchType", "PolygonPatch"},
                    {"gmlPatchIndex", 0}}),
            "Incompatible CityGML source patch type", {0}},
        GeometryErrorCase {"duplicateComposite",
            surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))}, QJsonObject {{"gmlCompositeSurfaceIds", QJsonArray {"a", "a"}}}),
            "Invalid or duplicate CityGML composite identity", {0}},
        GeometryErrorCase {"multiGeometryNotList",
            surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))}, QJsonObject {{"gmlMultiGeometryIds", "m"}}),
            "Invalid CityGML MultiGeometry identity list", {0}}),
    [](const ::testing::TestParamInfo<GeometryErrorCase>& info) { return std::string(info.param.name); });

TEST(CityJsonSurfaces, GeometryErrorTextNamesThePath)
{
    const CityJsonGeometryError error("b1", 3, "2.2", {0, 3}, "Degenerate", "surface-extraction");
    EXPECT_STREQ(error.what(), "Object b1, geometry 3, LoD 2.2, boundary 0/3: Degenerate");
    const CityJsonGeometryError empty("b1", 0, "1", {}, "x", "render-precision");
    EXPECT_STREQ(empty.what(), "Object b1, geometry 0, LoD 1, boundary : x");
    const std::invalid_argument& base = error;
    EXPECT_STREQ(base.what(), error.what());
}

TEST(CityJsonSurfaces, UnsupportedTypesAreReportedOnce)
{
    const QJsonObject point {{"type", "MultiPoint"}, {"lod", "1"}, {"boundaries", QJsonArray {0, 1}}};
    const CityJsonSurfaces result = surfacesOf(documentOf(QJsonObject {
        {"b", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {point, surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))})}}}}}));
    EXPECT_EQ(result.surfaces.size(), 1u);
    EXPECT_EQ(result.surfaces[0].geometryIndex, 1);
    EXPECT_EQ(result.unsupported,
        QStringList {"b geometry 0 (MultiPoint): surface extraction unsupported; source retained."});
}

TEST(CityJsonSurfaces, BuildingIdsWalkParentsChildFirst)
{
    const QJsonObject geometry = surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))});
    const CityJsonSurfaces result = surfacesOf(documentOf(QJsonObject {
        {"a-wing", QJsonObject {{"type", "Building"}, {"parents", QJsonArray {"z-main"}}, {"geometry", QJsonArray {QJsonValue(geometry)}}}},
        {"b-part", QJsonObject {{"type", "BuildingPart"}, {"parents", QJsonArray {"a-wing"}}, {"geometry", QJsonArray {QJsonValue(geometry)}}}},
        {"z-main", QJsonObject {{"type", "Building"}, {"children", QJsonArray {"a-wing"}}}}}));
    ASSERT_EQ(result.surfaces.size(), 2u);
    EXPECT_EQ(result.surfaces[0].buildingIds, (QStringList {"a-wing", "z-main"}));
    EXPECT_EQ(result.surfaces[1].buildingIds, (QStringList {"a-wing", "z-main"}));
}

TEST(CityJsonSurfaces, HierarchyErrorsAreNotWrapped)
{
    const CityJsonDocument cycle = documentOf(QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"parents", QJsonArray {"b"}}}},
        {"b", QJsonObject {{"type", "Building"}, {"parents", QJsonArray {"a"}}}}});
    EXPECT_EQ(thrownBy([&] { surfacesOf(cycle); }).message, "Cyclic CityJSON parent hierarchy");

    QJsonObject chain;
    for (int i = 0; i <= 65; ++i) {
        QJsonObject object {{"type", "Building"}};
        if (i < 65)
            object.insert("parents", QJsonArray {QStringLiteral("o%1").arg(i + 1)});
        chain.insert(QStringLiteral("o%1").arg(i), object);
    }
    const Thrown deep = thrownBy([&] { surfacesOf(documentOf(chain)); });
    EXPECT_EQ(deep.message, "CityJSON parent hierarchy exceeds 64 levels");
    EXPECT_EQ(deep.kind, "invalid_argument");
    chain.remove("o0");
    EXPECT_NO_THROW(surfacesOf(documentOf(chain)));

    // A document changed after reading can name a parent that is gone.
    CityJsonDocument changed = documentOf(QJsonObject {{"a", QJsonObject {{"type", "Building"}}}});
    changed.json.insert("CityObjects",
        QJsonObject {{"a", QJsonObject {{"type", "Building"}, {"parents", QJsonArray {"gone"}}}}});
    EXPECT_EQ(thrownBy([&] { surfacesOf(changed); }).message, "Missing CityJSON parent");
}

TEST(CityJsonSurfaces, BudgetsAreRuntimeErrors)
{
    QJsonArray surfaces;
    for (int i = 0; i < 100001; ++i)
        surfaces.append(QJsonArray {QJsonValue(QJsonArray {0, 1, 2})});
    const CityJsonDocument many = oneGeometry(surfaceGeometry(surfaces));
    const Thrown count = thrownBy([&] { surfacesOf(many); });
    EXPECT_EQ(count.message, "CityJSON surface count budget exceeded");
    EXPECT_EQ(count.kind, "runtime_error");

    const CityJsonDocument two = oneGeometry(surfaceGeometry(QJsonArray {square(0, 1, 2, 3), square(4, 5, 6, 7)}));
    EXPECT_EQ(cityJsonSurfaces(two, 100000, 8, {}).surfaces.size(), 2u);
    const Thrown indices = thrownBy([&] { cityJsonSurfaces(two, 100000, 7, {}); });
    EXPECT_EQ(indices.message, "CityJSON ring index budget exceeded");
    EXPECT_EQ(indices.kind, "runtime_error");
}

TEST(CityJsonSurfaces, ThemeNamesOfOneLod)
{
    const QJsonObject numeric = surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))},
        QJsonObject {{"lod", 2}, {"material", QJsonObject {{"winter", QJsonObject {}}, {"", QJsonObject {}}}}});
    const QJsonObject text = surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))},
        QJsonObject {{"material", QJsonObject {{"Summer", QJsonObject {}}, {"winter", QJsonObject {}}}},
            {"texture", QJsonObject {{"photo", QJsonObject {}}}}});
    const QJsonObject other = surfaceGeometry(QJsonArray {QJsonValue(square(0, 1, 2, 3))},
        QJsonObject {{"lod", "1"}, {"material", QJsonObject {{"autumn", QJsonObject {}}}}});
    const CityJsonDocument document = documentOf(QJsonObject {
        {"a", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {numeric, other}}}},
        {"b", QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {QJsonValue(text)}}}}});
    EXPECT_EQ(cityJsonThemeNames(document, "2", "material"), (QList<QString> {"Summer", "winter"}));
    EXPECT_EQ(cityJsonThemeNames(document, "2", "texture"), QList<QString> {"photo"});
    EXPECT_EQ(cityJsonThemeNames(document, "1", "material"), QList<QString> {"autumn"});
}

TEST(CityJsonSurfaces, SignedRingArea)
{
    EXPECT_EQ(signedRingArea({}), 0.0);
    EXPECT_EQ(signedRingArea({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 1.0);
    EXPECT_EQ(signedRingArea({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), -1.0);
}

} // namespace
