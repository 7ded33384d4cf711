#include "CityQueryFixtures.h"

#include "viewer3d/analyses/CityJsonQuerySurface.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CityJsonModelFace;
using Vantrel3D::Vec3d;
using Vantrel3DTest::CityQueryModel;

std::string querySurfaceMessage(const Vantrel3D::PlacedModel& model, unsigned long long surface)
{
    try {
        Vantrel3D::cityJsonQuerySurface(model, surface, {});
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "built";
}

// Two triangles sharing the edge 2-4, listed so that vertex ids come in the
// order 4, 2, 5, 0.
CityQueryModel querySurfaceTwoTriangles()
{
    CityQueryModel model;
    for (const Vec3d& p : {Vec3d{0, 0, 0}, Vec3d{9, 9, 9}, Vec3d{1, 0, 0}, Vec3d{8, 8, 8}, Vec3d{0, 1, 0},
             Vec3d{1, 1, 0.5}})
        model.vertex(p);
    CityJsonModelFace& face = model.surface("wall", {"B1"}, {{4, 2, 5}, {2, 4, 0}});
    face.polygonId = "poly-1";
    face.solidId = "solid-1";
    face.solidSourceKey = "gml-solid";
    face.shellIndex = 0;
    face.semantics = QJsonObject{{"type", "WallSurface"}};
    face.rings = {{0, 2, 5, 4}};
    face.attributes = QJsonObject{{"name", "not copied"}};
    return model;
}

} // namespace

TEST(CityJsonQuerySurface, VerticesInFirstUseOrderAndTrianglesAsInTheSource)
{
    const auto model = querySurfaceTwoTriangles().placed();
    const Vantrel3D::CityJsonQuerySurface query = Vantrel3D::cityJsonQuerySurface(*model, 0, {});
    EXPECT_EQ(query.geometry.kind, Vantrel3D::Geometry3DKind::Surface);
    EXPECT_EQ(query.sourceVertices, (std::vector<std::uint64_t>{4, 2, 5, 0}));
    ASSERT_EQ(query.geometry.positions.size(), 4u) << "the shared vertices occur once";
    const std::vector<Vec3d>& source = *model->cityJson->sceneVertices;
    for (std::size_t i = 0; i < query.sourceVertices.size(); ++i) {
        EXPECT_EQ(query.geometry.positions[i].x, source[query.sourceVertices[i]].x);
        EXPECT_EQ(query.geometry.positions[i].y, source[query.sourceVertices[i]].y);
        EXPECT_EQ(query.geometry.positions[i].z, source[query.sourceVertices[i]].z);
    }
    using Triangle = std::array<std::uint64_t, 3>;
    EXPECT_EQ(query.geometry.triangles, (std::vector<Triangle>{{0, 1, 2}, {1, 0, 3}}));
    EXPECT_EQ(query.objectId, "wall");
    EXPECT_EQ(query.buildingIds, QStringList{"B1"});
    EXPECT_EQ(query.polygonId, "poly-1");
    EXPECT_EQ(query.solidSourceKey, "gml-solid");
    EXPECT_EQ(query.shellIndex, 0);
    EXPECT_EQ(query.rings, (std::vector<std::vector<std::uint64_t>>{{0, 2, 5, 4}}));
    EXPECT_EQ(query.semantics.value("type").toString(), "WallSurface");
}

TEST(CityJsonQuerySurface, Failures)
{
    const std::function<void(CityQueryModel&)> keep = [](CityQueryModel&) {};
    const struct {
        const char* name;
        std::function<void(CityQueryModel&)> edit;
        unsigned long long surface;
        const char* message;
    } rows[] = {
        {"shown", keep, 0, "built"},
        {"index past the surfaces", keep, 1, "City surface query source unavailable"},
        {"filtered out", [](CityQueryModel& m) { m.faces[0].visible = false; }, 0, "City surface is hidden or inactive"},
        {"opacity 0", [](CityQueryModel& m) { m.faces[0].opacity = 0.0f; }, 0, "City surface is hidden or inactive"},
        {"inactive LoD", [](CityQueryModel& m) { m.faces[0].lod = "1"; }, 0, "City surface is hidden or inactive"},
        {"no triangle list", [](CityQueryModel& m) { m.faces[0].triangles.reset(); }, 0,
            "City surface triangles unavailable"},
        {"empty triangle list",
            [](CityQueryModel& m) { m.faces[0].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>(); },
            0, "City surface triangles unavailable"},
        {"vertex outside source",
            [](CityQueryModel& m) {
                m.faces[0].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>(
                    Vantrel3DTest::CityQueryTriangles{{4, 2, 5}, {2, 4, 6}});
            },
            0, "City query vertex outside source"},
        {"collinear triangle",
            [](CityQueryModel& m) {
                const std::uint64_t far = m.vertex({2, 0, 0});
                m.faces[0].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>(
                    Vantrel3DTest::CityQueryTriangles{{0, 2, far}});
            },
            0, "Zero-area triangle at computation precision"},
        {"triangle of one point",
            [](CityQueryModel& m) {
                const std::uint64_t a = m.vertex({3, 3, 3});
                const std::uint64_t b = m.vertex({3, 3, 3});
                const std::uint64_t c = m.vertex({3, 3, 3});
                m.faces[0].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>(
                    Vantrel3DTest::CityQueryTriangles{{a, b, c}});
            },
            0, "Zero-area triangle"},
        {"inconsistent winding",
            [](CityQueryModel& m) {
                m.faces[0].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>(
                    Vantrel3DTest::CityQueryTriangles{{4, 2, 5}, {4, 2, 0}});
            },
            0, "Inconsistent triangle winding on shared edge"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CityQueryModel model = querySurfaceTwoTriangles();
        row.edit(model);
        EXPECT_EQ(querySurfaceMessage(*model.placed(), row.surface), row.message);
    }

    const auto placed = querySurfaceTwoTriangles().placed();
    Vantrel3D::PlacedModel unplaced = *placed;
    unplaced.reference.reset();
    EXPECT_EQ(querySurfaceMessage(unplaced, 0), "City surface query source unavailable");
    Vantrel3D::PlacedModel plain = *placed;
    plain.cityJson.reset();
    EXPECT_EQ(querySurfaceMessage(plain, 0), "City surface query source unavailable");
    Vantrel3D::PlacedModel noVertices = *placed;
    auto data = std::make_shared<Vantrel3D::CityJsonModelData>(*placed->cityJson);
    data->sceneVertices.reset();
    noVertices.cityJson = data;
    EXPECT_EQ(querySurfaceMessage(noVertices, 0), "City surface query source unavailable");
}

TEST(CityJsonQuerySurface, SourceIdentity)
{
    CityJsonModelFace surface;
    surface.objectId = "never listed";
    surface.lod = "2.2";
    surface.geometryIndex = 12345678901234;
    surface.boundaryPath = {0, 3, 1};
    surface.semantics = QJsonObject{{"type", "RoofSurface"}};
    EXPECT_EQ(Vantrel3D::cityQuerySourceIdentity(surface),
        (QJsonObject{{"lod", "2.2"}, {"geometryIndex", "12345678901234"}, {"boundaryPath", QJsonArray{0, 3, 1}},
            {"buildingIds", QJsonArray{}}, {"semantics", QJsonObject{{"type", "RoofSurface"}}}}));

    surface.buildingIds = {"B1", "B2"};
    surface.sourceGeometryType = "Surface";
    surface.sourcePatchType = "Triangle";
    surface.polygonId = "p";
    surface.surfaceId = "s";
    surface.patchIndex = 0;
    surface.multiGeometryIds = {"m1"};
    surface.compositeSurfaceIds = {"c1", "c2"};
    surface.solidId = "solid";
    surface.shellIndex = 1;
    surface.semanticIndex = 0;
    EXPECT_EQ(Vantrel3D::cityQuerySourceIdentity(surface),
        (QJsonObject{{"lod", "2.2"}, {"geometryIndex", "12345678901234"}, {"boundaryPath", QJsonArray{0, 3, 1}},
            {"buildingIds", QJsonArray{"B1", "B2"}}, {"semantics", QJsonObject{{"type", "RoofSurface"}}},
            {"sourceGeometryType", "Surface"}, {"sourcePatchType", "Triangle"}, {"polygonId", "p"},
            {"surfaceId", "s"}, {"patchIndex", 0}, {"multiGeometryIds", QJsonArray{"m1"}},
            {"compositeSurfaceIds", QJsonArray{"c1", "c2"}}, {"solidId", "solid"}, {"shellIndex", 1},
            {"semanticIndex", 0}}));
}
