#include "CityQueryFixtures.h"
#include "../city/CityPlacementFixtures.h"

#include "viewer3d/analyses/CityBooleanSnapshot.h"
#include "viewer3d/city/CityJsonPlacement.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CityJsonModelFace;
using Vantrel3D::Vec3d;
using Vantrel3DTest::CityQueryModel;

// The unit-cube faces as quads of corner numbers (0-3 bottom, 4-7 top),
// outward when read counter-clockwise.
constexpr std::array<std::array<int, 4>, 6> kSnapshotCubeQuads {
    {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};

Vec3d snapshotCubeCorner(int i)
{
    return {(i == 1 || i == 2 || i == 5 || i == 6) ? 1.0 : 0.0, (i == 2 || i == 3 || i == 6 || i == 7) ? 1.0 : 0.0,
        i >= 4 ? 1.0 : 0.0};
}

// One unit-cube object "C" of six faces. Shared vertex ids and geometry 0
// for the CityJSON form; each face its own four vertices, its own geometry
// index and the same solid key for the CityGML form.
CityQueryModel snapshotCube(bool cityGml)
{
    CityQueryModel model;
    if (!cityGml) {
        for (int i = 0; i < 8; ++i)
            model.vertex(snapshotCubeCorner(i));
    }
    for (const auto& quad : kSnapshotCubeQuads) {
        std::array<std::uint64_t, 4> ids {};
        for (int k = 0; k < 4; ++k)
            ids[k] = cityGml ? model.vertex(snapshotCubeCorner(quad[k])) : static_cast<std::uint64_t>(quad[k]);
        CityJsonModelFace& face = model.surface("C", {"C"}, {{ids[0], ids[1], ids[2]}, {ids[0], ids[2], ids[3]}});
        if (cityGml) {
            face.solidSourceKey = "7";
            face.shellIndex = 0;
        } else {
            face.geometryIndex = 0;
        }
    }
    return model;
}

std::shared_ptr<const Vantrel3D::PlacedModel> snapshotPlaced(const CityQueryModel& model, bool cityGml)
{
    auto placed = std::const_pointer_cast<Vantrel3D::PlacedModel>(model.placed());
    auto data = std::make_shared<Vantrel3D::CityJsonModelData>(*placed->cityJson);
    data->settings.sourceCityGml = cityGml;
    placed->cityJson = std::move(data);
    return placed;
}

std::string snapshotMessage(const Vantrel3D::PlacedModel& model, const QString& layer, const QString& feature,
    std::uint64_t geometry = 0)
{
    try {
        Vantrel3D::snapshotCityBoolean(model, layer, feature, geometry, {});
    } catch (const std::exception& error) {
        return error.what();
    }
    return "snapshot";
}

QJsonObject snapshotDocument(const Vantrel3D::CityBooleanSnapshot& snapshot)
{
    return QJsonDocument::fromJson(snapshot.json).object();
}

} // namespace

TEST(CityBooleanSnapshot, CityJsonCubeIsWeldedByVertexIdIntoCanonicalBytes)
{
    const auto model = snapshotPlaced(snapshotCube(false), false);
    const auto snapshot = Vantrel3D::snapshotCityBoolean(*model, "layer", "C", 0, {});
    EXPECT_EQ(snapshot.triangleCount, 12u);
    EXPECT_EQ(snapshot.reference, model->reference);
    EXPECT_EQ(snapshot.origin.x, 0.0);
    ASSERT_EQ(snapshot.faces.size(), 12u);
    EXPECT_EQ(snapshot.faces[5], (std::pair<std::uint64_t, std::uint64_t>(2, 1)));
    ASSERT_EQ(snapshot.features.size(), 12u);
    EXPECT_EQ(snapshot.features[11], (std::pair<QString, QString>("layer", "C")));
    EXPECT_TRUE(snapshot.json.startsWith(
        R"({"positions":[[0,0,0],[0,1,0],[1,1,0],[1,0,0],[0,0,1],[1,0,1],[1,1,1],[0,1,1]],"triangleSources":[{"featureId":"C","layerId":"layer"},)"))
        << snapshot.json.constData();
    EXPECT_TRUE(snapshot.json.endsWith(R"("triangles":[[0,1,2],[0,2,3],[4,5,6],[4,6,7],[0,3,5],[0,5,4],[3,2,6],[3,6,5],[2,1,7],[2,7,6],[1,0,4],[1,4,7]]})"))
        << snapshot.json.constData();
    EXPECT_EQ(snapshot.sha256,
        QString::fromLatin1(QCryptographicHash::hash(snapshot.json, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(snapshot.sha256.size(), 64);

    const auto again = Vantrel3D::snapshotCityBoolean(*model, "layer", "C", 0, {});
    EXPECT_EQ(again.json, snapshot.json);
    EXPECT_EQ(again.sha256, snapshot.sha256);
}

TEST(CityBooleanSnapshot, CityGmlSolidIsWeldedByCoordinatesAcrossGeometries)
{
    const CityQueryModel cube = snapshotCube(true);
    ASSERT_EQ(cube.vertices.size(), 24u);
    // Geometry 3 belongs to the solid; its key selects all six faces.
    const auto welded = Vantrel3D::snapshotCityBoolean(*snapshotPlaced(cube, true), "l", "C", 3, {});
    EXPECT_EQ(welded.triangleCount, 12u);
    EXPECT_EQ(snapshotDocument(welded).value("positions").toArray().size(), 8);
    EXPECT_EQ(welded.faces.front().first, 0u);
    EXPECT_EQ(welded.faces.back().first, 5u);

    // Without the CityGML flag the key is not used: geometry 3 alone is open.
    EXPECT_EQ(snapshotMessage(*snapshotPlaced(cube, false), "l", "C", 3),
        "Boolean input must be a complete closed surface");
    // Welded by id, the same six faces keep all 24 positions and stay open.
    CityQueryModel sameGeometry = cube;
    for (CityJsonModelFace& face : sameGeometry.faces)
        face.geometryIndex = 0;
    EXPECT_EQ(snapshotMessage(*snapshotPlaced(sameGeometry, false), "l", "C", 0),
        "Boolean input must be a complete closed surface");
}

TEST(CityBooleanSnapshot, RefusalsFromTheEdgeCases)
{
    const QString id1024(1024, QLatin1Char('x'));
    const QString id1025(1025, QLatin1Char('x'));
    CityQueryModel longId = snapshotCube(false);
    for (CityJsonModelFace& face : longId.faces)
        face.objectId = id1024;
    EXPECT_EQ(snapshotMessage(*snapshotPlaced(longId, false), id1024, id1024), "snapshot");
    EXPECT_EQ(snapshotMessage(*snapshotPlaced(longId, false), "l", id1025), "City Boolean source unavailable");
    EXPECT_EQ(snapshotMessage(*snapshotPlaced(longId, false), id1025, id1024), "City Boolean source unavailable");
    EXPECT_EQ(snapshotMessage(*snapshotPlaced(longId, false), "", id1024), "City Boolean source unavailable");

    struct Case {
        const char* name;
        std::function<void(CityQueryModel&)> change;
        std::string message;
    };
    const std::vector<Case> cases {
        {"opacity 0", [](CityQueryModel& m) { m.faces[3].opacity = 0.0f; }, "Boolean geometry has hidden or unavailable faces"},
        {"opacity NaN", [](CityQueryModel& m) { m.faces[3].opacity = std::numeric_limits<float>::quiet_NaN(); }, "Boolean geometry has hidden or unavailable faces"},
        {"filtered out", [](CityQueryModel& m) { m.faces[3].visible = false; }, "Boolean geometry has hidden or unavailable faces"},
        {"no triangles", [](CityQueryModel& m) { m.faces[3].triangles.reset(); }, "Boolean geometry has hidden or unavailable faces"},
        {"hidden face of another LoD", [](CityQueryModel& m) {
             CityJsonModelFace other = m.faces[0];
             other.lod = "1";
             other.opacity = 0.0f;
             m.faces.push_back(other);
         }, "snapshot"},
        {"hidden face of another geometry", [](CityQueryModel& m) {
             CityJsonModelFace other = m.faces[0];
             other.geometryIndex = 1;
             other.visible = false;
             m.faces.push_back(other);
         }, "snapshot"},
        {"open edge", [](CityQueryModel& m) { m.faces.pop_back(); }, "Boolean input must be a complete closed surface"},
        {"vertex outside", [](CityQueryModel& m) {
             m.faces[2].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>(Vantrel3DTest::CityQueryTriangles{{0, 1, 8}});
         }, "City Boolean source index invalid"},
        {"nonfinite vertex", [](CityQueryModel& m) { m.vertices[5].z = std::numeric_limits<double>::infinity(); }, "Nonfinite City Boolean vertex"},
        {"no such object", [](CityQueryModel& m) { for (auto& f : m.faces) f.objectId = "D"; }, "Empty 3D geometry"},
    };
    for (const Case& c : cases) {
        CityQueryModel model = snapshotCube(false);
        c.change(model);
        EXPECT_EQ(snapshotMessage(*snapshotPlaced(model, false), "l", "C"), c.message) << c.name;
    }

    auto unplaced = std::const_pointer_cast<Vantrel3D::PlacedModel>(snapshotPlaced(snapshotCube(false), false));
    unplaced->reference.reset();
    EXPECT_EQ(snapshotMessage(*unplaced, "l", "C"), "City Boolean source unavailable");
    Vantrel3D::PlacedModel notCity;
    notCity.reference = std::make_shared<const Vantrel3D::SceneReference>();
    EXPECT_EQ(snapshotMessage(notCity, "l", "C"), "City Boolean source unavailable");
}

TEST(CityBooleanSnapshot, TriangleBudgetIsTenThousand)
{
    // A closed fan surface: a pyramid over an n-gon base, 2n triangles.
    const auto pyramid = [](std::uint64_t n) {
        CityQueryModel model;
        const std::uint64_t apex = model.vertex({0, 0, 1});
        const std::uint64_t centre = model.vertex({0, 0, 0});
        for (std::uint64_t k = 0; k < n; ++k) {
            const double a = 2.0 * std::acos(-1.0) * static_cast<double>(k) / static_cast<double>(n);
            model.vertex({std::cos(a), std::sin(a), 0});
        }
        Vantrel3DTest::CityQueryTriangles sides;
        Vantrel3DTest::CityQueryTriangles base;
        for (std::uint64_t k = 0; k < n; ++k) {
            sides.push_back({apex, 2 + k, 2 + (k + 1) % n});
            base.push_back({centre, 2 + (k + 1) % n, 2 + k});
        }
        model.surface("P", {"P"}, sides).geometryIndex = 0;
        model.surface("P", {"P"}, base).geometryIndex = 0;
        return model;
    };
    EXPECT_EQ(Vantrel3D::snapshotCityBoolean(*snapshotPlaced(pyramid(5000), false), "l", "P", 0, {}).triangleCount, 10000u);
    CityQueryModel over = pyramid(5000);
    over.surface("P", {"P"}, {{0, 1, 2}}).geometryIndex = 0;
    EXPECT_EQ(snapshotMessage(*snapshotPlaced(over, false), "l", "P"), "Boolean input triangle budget exceeded");
}

TEST(CityBooleanSnapshot, PlacedBuildingAsCityJsonAndAsCityGml)
{
    using namespace Vantrel3DTest;
    const std::vector<Vec3d> box{{0, 0, 0}, {10, 0, 0}, {10, 8, 0}, {0, 8, 0}, {0, 0, 6}, {10, 0, 6}, {10, 8, 6}, {0, 8, 6}};
    const std::array<std::array<int, 4>, 6> quads {{{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
    for (const bool cityGml : {false, true}) {
        std::vector<Vec3d> enu;
        QJsonArray shell;
        for (const auto& quad : quads) {
            QJsonArray ring;
            for (const int corner : quad) {
                if (cityGml) {
                    ring.append(static_cast<int>(enu.size()));
                    enu.push_back(box[static_cast<std::size_t>(corner)]);
                } else {
                    ring.append(corner);
                }
            }
            shell.append(QJsonArray{QJsonValue(ring)});
        }
        if (!cityGml)
            enu = box;
        QJsonObject solid{{"type", "Solid"}, {"lod", "2"}, {"boundaries", QJsonArray{QJsonValue(shell)}}};
        if (cityGml) {
            solid.insert("gmlSolidSourceKey", "1");
            solid.insert("gmlShellIndex", 0);
        }
        const CityJsonDocument document
            = geographicDocument(QJsonObject{{"B1", QJsonObject{{"type", "Building"}, {"geometry", QJsonArray{solid}}}}}, enu);
        CityJsonImportSettings settings = lod2Settings();
        settings.sourceCityGml = cityGml;
        const auto model = Vantrel3D::placeCityJson(document, "/data/b.json", sceneReference(), settings, {}, nullptr);
        ASSERT_TRUE(model && model->cityJson);
        const auto snapshot = Vantrel3D::snapshotCityBoolean(*model, "buildings", "B1", 0, {});
        EXPECT_EQ(snapshot.triangleCount, 12u) << cityGml;
        EXPECT_EQ(snapshotDocument(snapshot).value("positions").toArray().size(), 8) << cityGml;
        if (cityGml)
            EXPECT_FALSE(model->cityJson->faces.front().solidSourceKey.isEmpty());
        const QJsonArray first = snapshotDocument(snapshot).value("positions").toArray().first().toArray();
        EXPECT_EQ(snapshot.origin.x, first[0].toDouble());
        EXPECT_EQ(snapshot.origin.z, first[2].toDouble());
    }
}

TEST(CityBooleanSnapshot, DigestAndFrame)
{
    EXPECT_EQ(Vantrel3D::booleanDigest(QJsonObject{{"b", 1}, {"a", 2}}),
        QString::fromLatin1(QCryptographicHash::hash(QByteArray(R"({"a":2,"b":1})"), QCryptographicHash::Sha256).toHex()));
    const QJsonArray frame = Vantrel3D::booleanFrame(Vantrel3D::SceneReference(Vantrel3D::Geodetic{0, 0, 0}));
    const std::array<double, 15> expected {0, 0, 0, 6378137, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    ASSERT_EQ(frame.size(), 15);
    for (qsizetype i = 0; i < 15; ++i)
        EXPECT_NEAR(frame[i].toDouble(), expected[static_cast<std::size_t>(i)], 1e-15) << i;
    EXPECT_EQ(frame[3].toDouble(), 6378137.0);
}

TEST(CityBooleanSnapshot, CancelIsConsultedThroughoutAndPassesThrough)
{
    const auto model = snapshotPlaced(snapshotCube(false), false);
    int calls = 0;
    Vantrel3D::snapshotCityBoolean(*model, "l", "C", 0, [&calls] { ++calls; });
    // Entry, the first surface found, all six surfaces, 12 triangles, 8
    // positions, 12 output triangles and the last call, at least.
    EXPECT_GE(calls, 1 + 1 + 6 + 12 + 8 + 12 + 1);
    for (const int stopAt : {1, calls / 2, calls}) {
        int seen = 0;
        EXPECT_THROW(Vantrel3D::snapshotCityBoolean(*model, "l", "C", 0,
                         [&seen, stopAt] {
                             if (++seen == stopAt)
                                 throw std::logic_error("stop");
                         }),
            std::logic_error)
            << stopAt;
    }
}
