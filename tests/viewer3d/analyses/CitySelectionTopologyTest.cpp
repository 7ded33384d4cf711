#include "CityQueryFixtures.h"
#include "../city/CityPlacementFixtures.h"

#include "viewer3d/analyses/CitySelectionTopology.h"
#include "viewer3d/city/CityJsonPlacement.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/border.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>
#include <GeographicLib/LocalCartesian.hpp>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CityJsonModelFace;
using Vantrel3D::Vec3d;
using Vantrel3DTest::CityQueryModel;

std::string selectionTopologyMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "done";
}

// Object "O": surface 0 with two building ids, 1 with "B1", 2 with "B3";
// object "X" (surface 3) in building "B1"; object "Y": 4 in "B9", 5 without
// building ids. One triangle each, far apart.
CityQueryModel selectionTopologyGroups()
{
    CityQueryModel model;
    model.flatTriangle("O", {"B1", "B2"}, 0, 0, 0);
    model.flatTriangle("O", {"B1"}, 10, 0, 0);
    model.flatTriangle("O", {"B3"}, 20, 0, 0);
    model.flatTriangle("X", {"B1"}, 30, 0, 0);
    model.flatTriangle("Y", {"B9"}, 40, 0, 0);
    model.flatTriangle("Y", {}, 50, 0, 0);
    return model;
}

// Building "B": a closed unit cube (six faces, shared ids) and, 5 m east, the
// same cube without its top.
CityQueryModel selectionTopologyOpenBuilding()
{
    CityQueryModel model;
    static constexpr std::array<std::array<std::uint64_t, 4>, 6> quads {
        {{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}}};
    for (const double east : {0.0, 5.0}) {
        const std::uint64_t base = model.vertices.size();
        for (int i = 0; i < 8; ++i)
            model.vertex({east + ((i == 1 || i == 2 || i == 5 || i == 6) ? 1.0 : 0.0),
                (i == 2 || i == 3 || i == 6 || i == 7) ? 1.0 : 0.0, i >= 4 ? 1.0 : 0.0});
        for (std::size_t q = 0; q < (east == 0.0 ? 6u : 5u); ++q) {
            const auto& f = quads[q];
            model.surface("B", {"B"}, {{base + f[0], base + f[1], base + f[2]}, {base + f[0], base + f[2], base + f[3]}});
        }
    }
    return model;
}

} // namespace

TEST(CitySelectionTopology, GroupsFollowTheBuildingIdRule)
{
    const auto model = selectionTopologyGroups().placed();
    const struct {
        unsigned long long selected;
        std::uint64_t triangles;
        const char* groupType;
        const char* groupId;
    } cases[] {
        {0, 3, "object", "O"}, // two ids: the object, whatever the members' ids
        {1, 2, "building", "B1"}, // one id: surfaces with exactly that one id
        {4, 1, "building", "B9"}, // the id-less surface of Y stays out
        {5, 2, "object", "Y"},
    };
    for (const auto& c : cases) {
        const Vantrel3D::SurfaceTopology3D topology = Vantrel3D::inspectCitySelectionTopology(*model, c.selected, {});
        EXPECT_EQ(topology.triangles, c.triangles) << c.selected;
        const QJsonObject report = Vantrel3D::cityTopologyReportJson(*model, c.selected, topology);
        EXPECT_EQ(report.value("groupType").toString(), c.groupType) << c.selected;
        EXPECT_EQ(report.value("groupId").toString(), c.groupId) << c.selected;
        EXPECT_EQ(report.value("triangles").toString(), QString::number(c.triangles)) << c.selected;
    }

    CityQueryModel hidden = selectionTopologyGroups();
    hidden.faces[2].opacity = 0.0f;
    hidden.faces[4].visible = false;
    const auto hiddenModel = hidden.placed();
    EXPECT_EQ(Vantrel3D::inspectCitySelectionTopology(*hiddenModel, 0, {}).triangles, 2u);
    EXPECT_EQ(selectionTopologyMessage([&] { Vantrel3D::inspectCitySelectionTopology(*hiddenModel, 4, {}); }),
        "Selected city surface is hidden or inactive");
    EXPECT_EQ(selectionTopologyMessage([&] { Vantrel3D::inspectCitySelectionTopology(*hiddenModel, 6, {}); }),
        "City selection unavailable");
    // A hidden surface still gets a report; an index past the end does not.
    EXPECT_EQ(Vantrel3D::cityTopologyReportJson(*hiddenModel, 4, {}).value("selectedFaceIndex").toString(), "4");
    EXPECT_EQ(selectionTopologyMessage([&] { Vantrel3D::cityTopologyReportJson(*hiddenModel, 6, {}); }),
        "City topology report source unavailable");

    CityQueryModel broken = selectionTopologyGroups();
    broken.faces[1].triangles.reset();
    EXPECT_EQ(selectionTopologyMessage([&] { Vantrel3D::inspectCitySelectionTopology(*broken.placed(), 0, {}); }),
        "City query triangles unavailable");
    broken = selectionTopologyGroups();
    broken.faces[1].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>(Vantrel3DTest::CityQueryTriangles{{0, 1, 99}});
    EXPECT_EQ(selectionTopologyMessage([&] { Vantrel3D::inspectCitySelectionTopology(*broken.placed(), 0, {}); }),
        "City topology vertex outside source");
}

TEST(CitySelectionTopology, TriangleLimitIsTestedPerSurfaceBeforeCopying)
{
    CityQueryModel model;
    const std::uint64_t a = model.vertex({0, 0, 0});
    const std::uint64_t b = model.vertex({1, 0, 0});
    const std::uint64_t c = model.vertex({0, 1, 0});
    // Too many for the limit; the ids are never looked at.
    model.surface("O", {"B"}, Vantrel3DTest::CityQueryTriangles(250001, {a, b, c}));
    EXPECT_EQ(selectionTopologyMessage([&] { Vantrel3D::inspectCitySelectionTopology(*model.placed(), 0, {}); }),
        "City topology exceeds 250000 triangles");
}

TEST(CitySelectionTopology, ReportKeysCountsAndContacts)
{
    const auto model = selectionTopologyOpenBuilding().placed();
    Vantrel3D::SurfaceTopology3D topology = Vantrel3D::inspectCitySelectionTopology(*model, 0, {});
    QJsonObject report = Vantrel3D::cityTopologyReportJson(*model, 0, topology);
    EXPECT_EQ(report.size(), 34);
    EXPECT_EQ(report.value("schema").toString(), "vantrel.city-topology/2");
    EXPECT_EQ(report.value("coordinateFrame").toString(), "ENU");
    EXPECT_EQ(report.value("originWgs84").toArray(), (QJsonArray{9.0, 50.0, 100.0}));
    EXPECT_EQ(report.value("sourceFile").toString(), "/data/city.json");
    EXPECT_EQ(report.value("selectedObjectId").toString(), "B");
    EXPECT_EQ(report.value("lod").toString(), "2");
    EXPECT_EQ(report.value("boundaryEdges").toString(), "4");
    EXPECT_EQ(report.value("boundaryLoops").toString(), "1");
    EXPECT_FALSE(report.value("edgeClosed").toBool());
    EXPECT_TRUE(report.value("vertexManifold").toBool());
    EXPECT_EQ(report.value("usedVertices").toString(), "16");
    EXPECT_EQ(report.value("triangles").toString(), "22");
    EXPECT_EQ(report.value("edgeConnectedComponents").toString(), "2");
    EXPECT_TRUE(report.value("importSettings").isObject());
    EXPECT_TRUE(report.value("sceneTimeFilter").isObject());
    EXPECT_FALSE(report.value("selfIntersectionsChecked").toBool(true));
    EXPECT_FALSE(report.value("solidCertified").toBool(true));
    EXPECT_FALSE(report.value("vertexWelding").toBool(true));
    EXPECT_TRUE(report.value("scope").toString().startsWith("Visible source surfaces at active LoD;"));
    EXPECT_TRUE(report.value("boundaryLoopScope").toString().endsWith("geometric simplicity certificate"));
    const QJsonArray components = report.value("components").toArray();
    ASSERT_EQ(components.size(), 2);
    const QJsonObject closed = components[0].toObject();
    EXPECT_EQ(closed.size(), 15);
    EXPECT_EQ(closed.value("firstTriangleIndex").toString(), "0");
    EXPECT_EQ(closed.value("eulerCharacteristic").toString(), "2");
    EXPECT_EQ(closed.value("genus").toString(), "0");
    EXPECT_NEAR(closed.value("signedVolumeCubicMetres").toDouble(), 1.0, 1e-12);
    EXPECT_TRUE(closed.value("edgeClosed").toBool());
    EXPECT_EQ(closed.value("boundsEnuMetres").toObject().value("max").toArray(), (QJsonArray{1.0, 1.0, 1.0}));
    const QJsonObject open = components[1].toObject();
    EXPECT_EQ(open.value("firstTriangleIndex").toString(), "12");
    EXPECT_EQ(open.value("eulerCharacteristic").toString(), "1");
    EXPECT_TRUE(open.value("genus").isNull());
    EXPECT_TRUE(open.value("signedVolumeCubicMetres").isNull());
    EXPECT_FALSE(open.value("edgeClosed").toBool());
    const QJsonObject contacts = report.value("surfaceContacts").toObject();
    EXPECT_EQ(contacts.size(), 9);
    EXPECT_TRUE(contacts.value("performed").toBool());
    EXPECT_EQ(contacts.value("toleranceMetres").toDouble(), 1e-6);

    // No scan: only "performed"; a truncated scan says so.
    topology.surfaceContacts.reset();
    EXPECT_EQ(Vantrel3D::cityTopologyReportJson(*model, 0, topology).value("surfaceContacts").toObject(),
        (QJsonObject{{"performed", false}}));
    Vantrel3D::SurfaceContacts3D scan;
    scan.complete = true;
    scan.contactPairs = 3;
    scan.pairs = {{1, 7, 0.25, 1}, {2, 9, 0.0, 2}};
    topology.surfaceContacts = scan;
    const QJsonObject truncated = Vantrel3D::cityTopologyReportJson(*model, 0, topology).value("surfaceContacts").toObject();
    EXPECT_EQ(truncated.value("contactPairs").toString(), "3");
    EXPECT_TRUE(truncated.value("pairsTruncated").toBool());
    const QJsonArray pairs = truncated.value("pairs").toArray();
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].toObject(), (QJsonObject{{"firstTriangleIndex", "1"}, {"secondTriangleIndex", "7"},
                                       {"testDistanceMetres", 0.25}, {"sharedSourceVertices", 1}, {"test", "opposite-edge-contact"}}));
    EXPECT_EQ(pairs[1].toObject().value("test").toString(), "shared-edge-foldover");
}

TEST(CitySelectionTopology, OpenBuildingAgreesWithCgal)
{
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
    const CityQueryModel building = selectionTopologyOpenBuilding();
    const auto model = building.placed();
    const Vantrel3D::SurfaceTopology3D topology = Vantrel3D::inspectCitySelectionTopology(*model, 3, {});
    const QJsonObject report = Vantrel3D::cityTopologyReportJson(*model, 3, topology);

    const auto cgalMesh = [&building](std::size_t firstFace, std::size_t endFace) {
        std::vector<Kernel::Point_3> points;
        for (const Vec3d& p : building.vertices)
            points.emplace_back(p.x, p.y, p.z);
        std::vector<std::vector<std::size_t>> polygons;
        for (std::size_t f = firstFace; f < endFace; ++f) {
            for (const auto& t : *building.faces[f].triangles)
                polygons.push_back({t[0], t[1], t[2]});
        }
        Mesh mesh;
        CGAL::Polygon_mesh_processing::polygon_soup_to_polygon_mesh(points, polygons, mesh);
        return mesh;
    };
    const Mesh all = cgalMesh(0, building.faces.size());
    std::vector<Mesh::Halfedge_index> border;
    CGAL::Polygon_mesh_processing::border_halfedges(faces(all), all, std::back_inserter(border));
    EXPECT_EQ(report.value("boundaryEdges").toString(), QString::number(border.size()));
    EXPECT_EQ(report.value("edgeClosed").toBool(), CGAL::is_closed(all));
    const Mesh closedPart = cgalMesh(0, 6);
    ASSERT_TRUE(CGAL::is_closed(closedPart));
    EXPECT_NEAR(report.value("components").toArray()[0].toObject().value("signedVolumeCubicMetres").toDouble(),
        CGAL::Polygon_mesh_processing::volume(closedPart), 1e-12);
}

TEST(CitySelectionTopology, BoundaryStreamsAsGeoJson)
{
    const auto model = selectionTopologyOpenBuilding().placed();
    const Vantrel3D::SurfaceTopology3D topology = Vantrel3D::inspectCitySelectionTopology(*model, 0, {});
    const QJsonObject report = Vantrel3D::cityTopologyReportJson(*model, 0, topology);
    std::vector<QByteArray> pieces;
    const auto collect = [&pieces](const QByteArray& bytes) { pieces.push_back(bytes); };
    Vantrel3D::exportCityBoundaryGeoJson(*model->reference, report, topology, [] {}, collect);
    ASSERT_EQ(pieces.size(), 1u + 4u + 3u + 1u) << "header, four features, three commas, closing";
    EXPECT_TRUE(pieces.front().endsWith(",\"features\":["));
    EXPECT_TRUE(pieces[1].startsWith("{\"geometry\":"));
    EXPECT_EQ(pieces[2], ",");
    EXPECT_EQ(pieces.back(), "]}");
    // Every feature is exactly what the compact writer makes of it.
    for (std::size_t i = 1; i + 1 < pieces.size(); i += 2)
        EXPECT_EQ(pieces[i], QJsonDocument::fromJson(pieces[i]).toJson(QJsonDocument::Compact)) << i;
    QByteArray document;
    for (const QByteArray& piece : pieces)
        document += piece;
    QJsonParseError error {};
    const QJsonObject collection = QJsonDocument::fromJson(document, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(collection.value("type").toString(), "FeatureCollection");
    EXPECT_EQ(collection.value("coordinateFrame").toString(), "WGS84 longitude/latitude and ellipsoidal height in metres");
    EXPECT_EQ(collection.value("schema").toString(), "vantrel.city-topology/2");
    const QJsonArray features = collection.value("features").toArray();
    ASSERT_EQ(features.size(), 4);
    const QJsonObject properties = features[0].toObject().value("properties").toObject();
    EXPECT_EQ(properties, (QJsonObject{{"part", "2"}, {"groupId", "B"}, {"lod", "2"}}));

    // Each end point is GeographicLib's reverse of the ENU point.
    const GeographicLib::LocalCartesian local(50.0, 9.0, 100.0);
    for (qsizetype f = 0; f < features.size(); ++f) {
        const QJsonArray line = features[f].toObject().value("geometry").toObject().value("coordinates").toArray();
        const Vantrel3D::SurfaceBoundarySegment3D& segment = topology.boundarySegments[static_cast<std::size_t>(f)];
        for (const auto& [end, enu] : {std::pair(line[0].toArray(), segment.start), std::pair(line[1].toArray(), segment.end)}) {
            double lat = 0.0, lon = 0.0, h = 0.0;
            local.Reverse(enu.x, enu.y, enu.z, lat, lon, h);
            EXPECT_NEAR(end[0].toDouble(), lon, 1e-9);
            EXPECT_NEAR(end[1].toDouble(), lat, 1e-9);
            EXPECT_NEAR(end[2].toDouble(), h, 1e-6);
        }
    }

    // The file opens in OGR as four LineStrings.
    QTemporaryDir folder;
    QFile file(folder.filePath("boundary.geojson"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    Vantrel3D::exportCityBoundaryGeoJson(*model->reference, report, topology, [] {},
        [&file](const QByteArray& bytes) { file.write(bytes); });
    file.close();
    QProcess ogr;
    ogr.start("ogrinfo", {"-ro", "-al", "-so", file.fileName()});
    ASSERT_TRUE(ogr.waitForFinished(-1));
    const QString info = QString::fromUtf8(ogr.readAllStandardOutput());
    EXPECT_TRUE(info.contains("Feature Count: 4")) << info.toStdString();
    EXPECT_TRUE(info.contains("Line String")) << info.toStdString();
}

TEST(CitySelectionTopology, BoundaryStreamEdgeCases)
{
    const auto model = selectionTopologyOpenBuilding().placed();
    const Vantrel3D::SceneReference& reference = *model->reference;
    QByteArray written;
    const auto append = [&written](const QByteArray& bytes) { written += bytes; };

    // No boundary: the header and an empty feature list.
    const Vantrel3D::SurfaceTopology3D triangle = Vantrel3D::inspectCitySelectionTopology(*selectionTopologyGroups().placed(), 4, {});
    Vantrel3D::SurfaceTopology3D none;
    Vantrel3D::exportCityBoundaryGeoJson(reference, QJsonObject{{"groupId", "G"}}, none, [] {}, append);
    EXPECT_EQ(written, R"({"boundaryGeometryScope":"All boundary edges in this inspection snapshot; one LineString per edge; part numbers are one-based snapshot indices","coordinateFrame":"WGS84 longitude/latitude and ellipsoidal height in metres","groupId":"G","type":"FeatureCollection","features":[]})");

    // A header without "groupId" or "lod" leaves them out of the properties.
    written.clear();
    Vantrel3D::exportCityBoundaryGeoJson(reference, {}, triangle, [] {}, append);
    const QJsonArray features = QJsonDocument::fromJson(written).object().value("features").toArray();
    ASSERT_EQ(features.size(), 3);
    EXPECT_EQ(features[2].toObject().value("properties").toObject(), (QJsonObject{{"part", "1"}}));

    // Header values of any JSON type are copied as they stand.
    written.clear();
    const QJsonObject odd{{"groupId", QJsonObject{{"b", 0.1}, {"a", QJsonArray{1, "x\"y"}}}}, {"lod", QJsonValue()}};
    Vantrel3D::exportCityBoundaryGeoJson(reference, odd, triangle, [] {}, append);
    const QJsonArray oddFeatures = QJsonDocument::fromJson(written).object().value("features").toArray();
    ASSERT_EQ(oddFeatures.size(), 3);
    EXPECT_EQ(oddFeatures[0].toObject().value("properties").toObject(),
        (QJsonObject{{"groupId", odd.value("groupId")}, {"lod", QJsonValue()}, {"part", "1"}}));
    EXPECT_TRUE(written.contains(R"("properties":{"groupId":{"a":[1,"x\"y"],"b":0.1},"lod":null,"part":"1"})"));

    // Failures leave what was written and add nothing after it.
    Vantrel3D::SurfaceTopology3D missing = triangle;
    missing.boundarySegments.pop_back();
    written.clear();
    EXPECT_EQ(selectionTopologyMessage([&] { Vantrel3D::exportCityBoundaryGeoJson(reference, {}, missing, [] {}, append); }),
        "Incomplete boundary geometry");
    EXPECT_TRUE(written.isEmpty());
    Vantrel3D::SurfaceTopology3D foreign = triangle;
    foreign.boundarySegments[1].component = 1;
    EXPECT_EQ(selectionTopologyMessage([&] { Vantrel3D::exportCityBoundaryGeoJson(reference, {}, foreign, [] {}, append); }),
        "Invalid boundary component");
    EXPECT_TRUE(written.endsWith("\"type\":\"Feature\"}")) << "stopped after the first feature";
    EXPECT_FALSE(written.contains("},{"));
    Vantrel3D::SurfaceTopology3D far = triangle;
    far.boundarySegments[0].end.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(selectionTopologyMessage([&] { Vantrel3D::exportCityBoundaryGeoJson(reference, {}, far, [] {}, append); }), "done");
    EXPECT_THROW(Vantrel3D::exportCityBoundaryGeoJson(reference, {}, triangle, {}, append), std::bad_function_call);
}

TEST(CitySelectionTopology, PlacedBuildingWithAHiddenWallIsOpen)
{
    using namespace Vantrel3DTest;
    TwoBuildings city;
    const auto model = Vantrel3D::placeCityJson(city.document, city.sourcePath, sceneReference(), lod2Settings(), {}, nullptr);
    const Vantrel3D::CityJsonModelFace* ground = faceOf(*model->cityJson, "B1", "GroundSurface");
    ASSERT_TRUE(ground);
    const auto index = static_cast<unsigned long long>(ground - model->cityJson->faces.data());
    const Vantrel3D::SurfaceTopology3D topology = Vantrel3D::inspectCitySelectionTopology(*model, index, {});
    const QJsonObject report = Vantrel3D::cityTopologyReportJson(*model, index, topology);
    EXPECT_EQ(report.value("groupType").toString(), "building");
    EXPECT_EQ(report.value("sourceFile").toString(), city.sourcePath);
    // The fully transparent east wall is not shown, so its four edges are open.
    EXPECT_EQ(report.value("boundaryEdges").toString(), "4");
    EXPECT_EQ(report.value("boundaryLoops").toString(), "1");
}
