// One page of loaded footprints extruded into a scene layer: import results
// built from the polygon fixtures (no session), and pages read from a GDAL
// Shapefile through a real source session. Geometry is checked against an
// independent prism in the test's own east-north-up frame.

#include "globe/scene/BuildingPageImport.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/scene/GlobeScenePayload.h"
#include "globe/vector/VectorSourceSession.h"

#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/globe/scene/BuildingPageFixtures.h"
#include "tests/globe/vector/VectorPolygonFixtures.h"
#include "tests/globe/vector/VectorSourceSessionTestAccess.h"
#include "tests/support/ExceptionMessage.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <utility>

namespace BuildingPageImportTest {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;
using namespace VectorPolygonFixtures;
using namespace BuildingPageFixtures;
using Vantrel::Testing::exceptionMessage;

bool noTerrain(Vec3, double&)
{
    return false;
}

// Heights rising 0.2 m per metre northward from 50 m.
bool slopedTerrain(Vec3 unit, double& height)
{
    const double lat = std::asin(unit.z) * 180.0 / std::numbers::pi;
    height = 50.0 + (lat - lat0) * std::numbers::pi / 180.0 * earthRadius * 0.2;
    return true;
}

GlobeSceneLayer importPage(const VectorImportResult& page, const QJsonObject& settings,
                           const std::function<bool(Vec3, double&)>& terrain = noTerrain,
                           const QString& name = QStringLiteral("page-1"))
{
    const std::atomic<bool> cancel{false};
    return importBuildingPage(page, settings, terrain, cancel, name);
}

std::string importError(const VectorImportResult& page, const QJsonObject& settings,
                        const std::function<bool(Vec3, double&)>& terrain = noTerrain)
{
    return exceptionMessage<std::runtime_error>([&] { importPage(page, settings, terrain); });
}

// East-north-up metres on the globe's sphere at the page origin.
struct TestFrame {
    Vec3 origin = pointAt(lon0, lat0);
    Vec3 east{-std::sin(radians(lon0)), std::cos(radians(lon0)), 0.0};
    Vec3 north{-std::sin(radians(lat0)) * std::cos(radians(lon0)), -std::sin(radians(lat0)) * std::sin(radians(lon0)),
               std::cos(radians(lat0))};

    std::array<double, 3> enu(const Vec3& p) const
    {
        const Vec3 d{p.x - origin.x, p.y - origin.y, p.z - origin.z};
        const auto dot = [&d](const Vec3& a) { return (d.x * a.x + d.y * a.y + d.z * a.z) * earthRadius; };
        return {dot(east), dot(north), dot(origin)};
    }

    // A unit footprint point lifted to `height` metres.
    std::array<double, 3> enu(const Vec3& unit, double height) const
    {
        const double s = 1.0 + height / earthRadius;
        return enu(Vec3{unit.x * s, unit.y * s, unit.z * s});
    }
};

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

double nearest(const std::array<double, 3>& point, const std::vector<std::array<double, 3>>& candidates)
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto& candidate : candidates)
        best = std::min(best, distance(point, candidate));
    return best;
}

// The extruded vertices of one feature record in the test frame.
std::vector<std::array<double, 3>> recordVertices(const GlobeScenePayload<Vec3>& payload, qsizetype record,
                                                  const TestFrame& frame)
{
    const auto& mesh = payload.mesh;
    const auto& range = mesh.features.at(record);
    std::vector<std::array<double, 3>> vertices;
    for (std::uint32_t i = 0; i < range.vertexCount; ++i) {
        const auto v = mesh.vertices.vertexAt(range.firstVertex + i);
        vertices.push_back(frame.enu(
            Vec3{mesh.origin.x + v.position[0], mesh.origin.y + v.position[1], mesh.origin.z + v.position[2]}));
    }
    return vertices;
}

double roofHeight(const GlobeScenePayload<Vec3>& payload, qsizetype record, const TestFrame& frame = {})
{
    double top = -std::numeric_limits<double>::infinity();
    for (const auto& v : recordVertices(payload, record, frame))
        top = std::max(top, v[2]);
    return top;
}

// The independent extrusion of one footprint: walls straight up in the test
// frame from each vertex's base to a flat roof at the highest base plus the
// height, the roof covering the footprint. Every extruded vertex must be one
// of the prism's corners, every corner must be present, and the roof and
// wall areas must be the prism's.
void expectPrism(const GlobeScenePayload<Vec3>& payload, qsizetype record, const VectorPolygon& footprint,
                 const std::function<double(const Vec3&)>& baseAt, double height)
{
    const TestFrame frame;
    std::vector<std::vector<std::array<double, 3>>> rings;
    double roof = -std::numeric_limits<double>::infinity();
    for (const QList<Vec3>& ring : footprint.rings) {
        std::vector<std::array<double, 3>> corners;
        for (qsizetype k = 0; k + 1 < ring.size(); ++k) { // the closing point repeats the first
            corners.push_back(frame.enu(ring.at(k), baseAt(ring.at(k))));
            roof = std::max(roof, corners.back()[2] + height);
        }
        rings.push_back(std::move(corners));
    }

    double footprintArea = 0.0;
    double wallArea = 0.0;
    std::size_t points = 0;
    std::vector<std::array<double, 3>> corners;
    for (const auto& ring : rings) {
        double signedArea = 0.0;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const auto& a = ring[k];
            const auto& b = ring[(k + 1) % ring.size()];
            signedArea += a[0] * b[1] - b[0] * a[1];
            wallArea += std::hypot(b[0] - a[0], b[1] - a[1]) * ((roof - a[2]) + (roof - b[2])) / 2.0;
            corners.push_back(a);
            corners.push_back({a[0], a[1], roof});
        }
        // The outer ring counts positive, holes negative, whatever their winding.
        footprintArea += (&ring == &rings.front() ? 1.0 : -1.0) * std::abs(signedArea) / 2.0;
        points += ring.size();
    }

    const auto vertices = recordVertices(payload, record, frame);
    // Earcut gives n + 2h - 2 roof triangles; each edge two wall triangles.
    EXPECT_EQ(vertices.size(), 3 * (points + 2 * (rings.size() - 1) - 2) + 6 * points);
    for (const auto& v : vertices) {
        ASSERT_LT(nearest(v, corners), 0.01) << "vertex (" << v[0] << ", " << v[1] << ", " << v[2] << ") is no prism corner";
    }
    for (const auto& c : corners) {
        EXPECT_LT(nearest(c, vertices), 0.01) << "corner (" << c[0] << ", " << c[1] << ", " << c[2] << ") is missing";
    }
    double roofArea = 0.0;
    double walls = 0.0;
    for (std::size_t t = 0; t + 2 < vertices.size(); t += 3) {
        const auto& a = vertices[t];
        const auto& b = vertices[t + 1];
        const auto& c = vertices[t + 2];
        const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const std::array<double, 3> w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double area = std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0])
            / 2.0;
        const bool onRoof = std::abs(a[2] - roof) < 0.01 && std::abs(b[2] - roof) < 0.01 && std::abs(c[2] - roof) < 0.01;
        (onRoof ? roofArea : walls) += area;
    }
    EXPECT_NEAR(roofArea, footprintArea, footprintArea * 1e-3);
    EXPECT_NEAR(walls, wallArea, wallArea * 1e-3);
}

TEST(BuildingPageImport, AbsoluteBasesMatchAnIndependentPrism)
{
    VectorImportResult page;
    page.path = QDir::current().relativeFilePath(sourcePath); // the same file
    page.sourceKey = QStringLiteral("layer-7");
    // A square, a 24-sided tower with a square courtyard, and a square 300 m off.
    page.polygons = {polygonOf("square", {squareRing(lon0, lat0, 12.0)}),
                     polygonOf("tower", {circleRing(lon0 + 4e-4, lat0, 15.0, 24),
                                         [] {
                                             QList<Vec3> hole = squareRing(lon0 + 4e-4, lat0, 6.0);
                                             std::reverse(hole.begin(), hole.end());
                                             return hole;
                                         }()}),
                     polygonOf("far", {squareRing(lon0 + 3e-3, lat0 + 1.5e-3, 8.0)})};
    page.attributes = {{"square", building(12.0, 30.0)},
                       {"tower", building("20", -12.5)},
                       {"far", building(1.5, 100.0, "home")}};

    const GlobeSceneLayer layer = importPage(page, pageSettings());
    ASSERT_TRUE(layer.error.isEmpty()) << layer.error.toStdString();
    ASSERT_TRUE(layer.payload);
    const GlobeScenePayload<Vec3>& payload = *layer.payload;
    ASSERT_EQ(payload.mesh.features.size(), 3);
    const double heights[] = {36.0, 60.0, 4.5};
    const double bases[] = {30.0, -12.5, 100.0};
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(payload.mesh.features[i].featureKey.toStdString());
        EXPECT_EQ(payload.mesh.features[i].featureKey, page.polygons[std::size_t(i)].key);
        EXPECT_EQ(payload.mesh.features[i].layerId, QStringLiteral("layer-7"));
        EXPECT_TRUE(payload.mesh.features[i].closed);
        EXPECT_TRUE(payload.mesh.features[i].spatialKey.isEmpty());
        expectPrism(payload, i, page.polygons[std::size_t(i)], [&](const Vec3&) { return bases[i]; }, heights[i]);
    }
    EXPECT_EQ(payload.mesh.features[1].firstVertex,
              payload.mesh.features[0].firstVertex + payload.mesh.features[0].vertexCount);
    EXPECT_EQ(payload.key, QStringLiteral("page-1"));
    EXPECT_TRUE(payload.extruded);
    EXPECT_FALSE(payload.classColors);
    ASSERT_EQ(payload.drawRanges.size(), 1u);
    EXPECT_EQ(payload.drawRanges[0].firstVertex, 0u);
    EXPECT_EQ(payload.drawRanges[0].vertexCount, payload.mesh.vertices.vertexCount);
    EXPECT_EQ(payload.drawRanges[0].alphaCutoff, -1.0f);
    EXPECT_EQ(payload.texture.size(), QSize(1, 1));
    EXPECT_EQ(payload.texture.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(layer.description, QStringLiteral("SDK extrusion page: 3 buildings; 0 fallback heights."));
    EXPECT_EQ(layer.settings, pageSettings());
    // The focus looks at the page from above its middle.
    EXPECT_GT(layer.focus.targetHeight, -20.0);
    EXPECT_LT(layer.focus.targetHeight, 110.0);
    EXPECT_DOUBLE_EQ(layer.focus.pitch, 0.6);
}

TEST(BuildingPageImport, TerrainBasesAreSampledPerFootprintVertex)
{
    VectorImportResult page = loadedPage(3);
    page.polygons[1].rings.front() = circleRing(lon0, lat0 + 5e-4, 20.0, 40);
    int samples = 0;
    const auto sampler = [&samples](Vec3 unit, double& height) {
        ++samples;
        EXPECT_NEAR(std::hypot(unit.x, unit.y, unit.z), 1.0, 1e-15);
        EXPECT_EQ(height, 0.0);
        return slopedTerrain(unit, height);
    };
    const GlobeSceneLayer layer = importPage(page, terrainSettings(), sampler);
    ASSERT_TRUE(layer.payload);
    EXPECT_EQ(samples, 5 + 41 + 5); // once per footprint vertex, closing points included
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectPrism(*layer.payload, i, page.polygons[std::size_t(i)],
                    [](const Vec3& unit) {
                        double height = 0.0;
                        slopedTerrain(unit, height);
                        return height;
                    },
                    36.0);
    }
}

TEST(BuildingPageImport, PageLimitsAreCheckedBeforeTheAttributesAndTheExtrusion)
{
    VectorImportResult full = loadedPage(256);
    const GlobeSceneLayer layer = importPage(full, pageSettings());
    ASSERT_TRUE(layer.payload);
    EXPECT_EQ(layer.payload->mesh.features.size(), 256);
    EXPECT_EQ(layer.description, QStringLiteral("SDK extrusion page: 256 buildings; 0 fallback heights."));

    // Unloaded attributes show where the check stands: 257 never gets there.
    full.allAttributes = false;
    EXPECT_EQ(importError(full, pageSettings()), "Required extrusion attributes are not loaded.");
    VectorImportResult over = loadedPage(257);
    over.allAttributes = false;
    EXPECT_EQ(importError(over, pageSettings()), "Extrusion page exceeds 256 polygons.");

    const auto withRings = [](int holes) {
        VectorImportResult page = loadedPage(1);
        auto& rings = page.polygons.front().rings;
        rings.front() = squareRing(lon0, lat0, 200.0);
        for (int h = 0; h < holes; ++h) { // an 8 x 8 grid of 4 m holes 20 m apart
            const auto [lon, lat] = shifted(20.0 * (h % 8) - 70.0, 20.0 * (h / 8) - 70.0);
            QList<Vec3> hole = squareRing(lon, lat, 4.0);
            std::reverse(hole.begin(), hole.end());
            rings.push_back(hole);
        }
        return page;
    };
    const GlobeSceneLayer rings64 = importPage(withRings(63), pageSettings());
    ASSERT_TRUE(rings64.payload);
    EXPECT_EQ(importError(withRings(64), pageSettings()), "Extrusion feature exceeds 64 rings.");

    const auto withPoints = [](int polygons, int lastPoints) {
        VectorImportResult page = loadedPage(polygons);
        for (int i = 0; i < polygons; ++i) {
            // circleRing adds the closing point to its distinct points.
            const int points = i + 1 == polygons ? lastPoints : 4096;
            page.polygons[std::size_t(i)].rings.front() = points == 1
                ? QList<Vec3>{pointAt(lon0, lat0)}
                : circleRing(lon0 + 1e-3 * i, lat0, 60.0, points - 1);
        }
        return page;
    };
    const GlobeSceneLayer points4096 = importPage(withPoints(1, 4096), pageSettings());
    ASSERT_TRUE(points4096.payload);
    EXPECT_EQ(points4096.payload->mesh.features.front().vertexCount, 3u * 4093 + 6u * 4095);
    EXPECT_EQ(importError(withPoints(1, 4097), pageSettings()), "Extrusion coordinate page budget exceeded.");
    // 8 x 4096 points pass the page check; what stops them is the extrusion's
    // 16 MiB output budget.
    EXPECT_EQ(importError(withPoints(8, 4096), pageSettings()),
              "CPU geometry memory limit reached. Reduce terrain resolution or load a smaller area.");
    EXPECT_EQ(importError(withPoints(9, 1), pageSettings()), "Extrusion coordinate page budget exceeded.");
}

TEST(BuildingPageImport, HeightsComeFromTheFieldOrFallBack)
{
    const struct {
        QVariant value;
        double height;
        int fallbacks;
    } cases[] = {
        {12.0, 36.0, 0},       {QStringLiteral("12"), 36.0, 0}, {0.0, 9.0, 1},  {-5.0, 9.0, 1},
        {QStringLiteral("tall"), 9.0, 1}, {10001.0 / 3.0, 9.0, 1}, {3333.0, 9999.0, 0}, {QVariant(), 9.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        VectorImportResult page = loadedPage(1);
        page.attributes["b0"]["height"] = c.value;
        const GlobeSceneLayer layer = importPage(page, pageSettings());
        ASSERT_TRUE(layer.payload);
        EXPECT_NEAR(roofHeight(*layer.payload, 0), 30.0 + c.height, 0.01);
        EXPECT_EQ(layer.description,
                  QStringLiteral("SDK extrusion page: 1 buildings; %1 fallback heights.").arg(c.fallbacks));
    }

    // Without a height field every building takes the fallback.
    const GlobeSceneLayer constant = importPage(loadedPage(3), pageSettings({{"heightField", ""}}));
    ASSERT_TRUE(constant.payload);
    EXPECT_EQ(constant.description, QStringLiteral("SDK extrusion page: 3 buildings; 3 fallback heights."));
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_NEAR(roofHeight(*constant.payload, i), 39.0, 0.01);
}

std::set<std::array<std::uint8_t, 3>> colours(const GlobeScenePayload<Vec3>& payload, qsizetype record)
{
    std::set<std::array<std::uint8_t, 3>> seen;
    const auto& range = payload.mesh.features.at(record);
    for (std::uint32_t i = 0; i < range.vertexCount; ++i) {
        const auto v = payload.mesh.vertices.vertexAt(range.firstVertex + i);
        seen.insert({v.color[0], v.color[1], v.color[2]});
        EXPECT_EQ(v.color[3], 255);
    }
    return seen;
}

using Colours = std::set<std::array<std::uint8_t, 3>>;

TEST(BuildingPageImport, ColourClassesPaintTheVertices)
{
    // Uniform: the colour field is never read, so a missing one does not matter.
    const GlobeSceneLayer uniform = importPage(
        loadedPage(2), pageSettings({{"buildingColors",
                                      QJsonObject{{"mode", "uniform"}, {"fallback", "#102030"}, {"field", "gone"}}}}));
    ASSERT_TRUE(uniform.payload);
    EXPECT_TRUE(uniform.payload->classColors);
    for (qsizetype i = 0; i < 2; ++i)
        EXPECT_EQ(colours(*uniform.payload, i), (Colours{{0x10, 0x20, 0x30}}));

    const QJsonObject categories{{"mode", "categorized"},
                                 {"fallback", "#00ff00"},
                                 {"field", "use"},
                                 {"rules", QJsonArray{QJsonObject{{"value", "shop"}, {"color", "#ff0000"}}}}};
    VectorImportResult page = loadedPage(3);
    page.attributes["b2"].remove("use"); // absent: the fallback
    const GlobeSceneLayer classes = importPage(page, pageSettings({{"buildingColors", categories}}));
    ASSERT_TRUE(classes.payload);
    EXPECT_TRUE(classes.payload->classColors);
    EXPECT_EQ(colours(*classes.payload, 0), (Colours{{255, 0, 0}}));
    EXPECT_EQ(colours(*classes.payload, 1), (Colours{{0, 255, 0}}));
    EXPECT_EQ(colours(*classes.payload, 2), (Colours{{0, 255, 0}}));

    // No classes: the extrusion's roof and wall colours stay.
    const GlobeSceneLayer plain = importPage(loadedPage(1), pageSettings());
    ASSERT_TRUE(plain.payload);
    EXPECT_FALSE(plain.payload->classColors);
    EXPECT_EQ(colours(*plain.payload, 0), (Colours{{235, 227, 207}, {199, 207, 214}}));
}

TEST(BuildingPageImport, AbsoluteBasesMustBeNumbers)
{
    const struct {
        QVariant base;
        const char* error;
    } cases[] = {
        {QStringLiteral("high"), "Missing or invalid absolute base height."},
        {QVariant(), "Missing or invalid absolute base height."},
        {std::numeric_limits<double>::infinity(), "Missing or invalid absolute base height."},
        // Not range-checked here: the extrusion refuses it with its own text.
        {-20000.0, "Invalid or nonlocal building page coordinate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        VectorImportResult page = loadedPage(1);
        page.attributes["b0"]["base"] = c.base;
        EXPECT_EQ(importError(page, pageSettings()), c.error);
    }
    VectorImportResult low = loadedPage(1);
    low.attributes["b0"]["base"] = QStringLiteral("-9000.5");
    const GlobeSceneLayer layer = importPage(low, pageSettings());
    ASSERT_TRUE(layer.payload);
    EXPECT_NEAR(roofHeight(*layer.payload, 0), -9000.5 + 36.0, 0.01);
}

TEST(BuildingPageImport, TerrainMustCoverEveryFootprintVertex)
{
    const VectorImportResult page = loadedPage(2);
    const Vec3 lastCorner = page.polygons.back().rings.front().at(2);
    const auto holey = [&](Vec3 unit, double& height) {
        if (std::abs(unit.x - lastCorner.x) < 1e-12 && std::abs(unit.y - lastCorner.y) < 1e-12)
            return false;
        return slopedTerrain(unit, height);
    };
    const auto notFinite = [](Vec3, double& height) {
        height = std::numeric_limits<double>::quiet_NaN();
        return true;
    };
    for (const std::function<bool(Vec3, double&)>& sampler :
         {std::function<bool(Vec3, double&)>(holey), std::function<bool(Vec3, double&)>(notFinite),
          std::function<bool(Vec3, double&)>()}) {
        EXPECT_EQ(importError(page, terrainSettings(), sampler), "Terrain base unavailable for extrusion page.");
    }
    // An absolute base never asks the terrain.
    EXPECT_TRUE(importPage(page, pageSettings(), {}).payload);
}

TEST(BuildingPageImport, ValidationRefusalIsReturned)
{
    QJsonObject settings = pageSettings({{"name", "  "}});
    GlobeSceneLayer layer;
    EXPECT_NO_THROW(layer = importPage(loadedPage(1), settings));
    EXPECT_EQ(layer.error, QStringLiteral("Invalid 3D layer identity."));
    EXPECT_FALSE(layer.payload);
    EXPECT_EQ(layer.settings, settings);
    EXPECT_FALSE(layer.id.isEmpty());
}

TEST(BuildingPageImport, FailuresComeInCheckOrder)
{
    const auto withPage = [](const std::function<void(VectorImportResult&)>& change) {
        VectorImportResult page = loadedPage(2);
        change(page);
        return page;
    };
    const QJsonObject unmapped{{"path", sourcePath}, {"name", "B"},        {"visible", true},
                               {"kind", "buildings"}, {"defaultHeight", 9.0}, {"demPath", "/data/dem.tif"}};
    const struct {
        const char* name;
        VectorImportResult page;
        QJsonObject settings;
        const char* error;
    } cases[] = {
        {"unmapped", loadedPage(1), unmapped, "Building page requires mapped extrusion settings."},
        {"overview", withPage([](auto& p) { p.overview = true; }), pageSettings(),
         "Extrusion requires original loaded polygon geometry."},
        {"source only", withPage([](auto& p) { p.sourceOnly = true; }), pageSettings(),
         "Extrusion requires original loaded polygon geometry."},
        {"import error", withPage([](auto& p) { p.error = "Read failed."; }), pageSettings(),
         "Extrusion requires original loaded polygon geometry."},
        {"other source", withPage([](auto& p) { p.path = "/data/city/other.shp"; }), pageSettings(),
         "Extrusion page does not match the configured source."},
        {"missing field", loadedPage(2), pageSettings({{"heightField", "levels"}}),
         "Selected extrusion field no longer exists."},
        {"missing colour field", loadedPage(2),
         pageSettings({{"buildingColors", QJsonObject{{"mode", "graduated"},
                                                      {"fallback", "#000000"},
                                                      {"field", "Use"},
                                                      {"rules", QJsonArray{QJsonObject{{"upper", 1.0},
                                                                                       {"color", "#ffffff"}}}}}}}),
         "Selected extrusion field no longer exists."},
        {"unloaded", withPage([](auto& p) { p.allAttributes = false; }), pageSettings(),
         "Required extrusion attributes are not loaded."},
        {"no record", withPage([](auto& p) { p.polygons.push_back(polygonOf("x", {gridSquare(5)})); }),
         pageSettings(), "Missing source attributes for extrusion."},
        {"non-finite point", withPage([](auto& p) { p.polygons[1].rings[0][2].y = std::nan(""); }), pageSettings(),
         "Invalid polygon coordinate."},
        {"centre point", withPage([](auto& p) { p.polygons[0].rings[0][1] = Vec3{}; }), pageSettings(),
         "Invalid polygon coordinate."},
        {"empty page", withPage([](auto& p) { p.polygons.clear(); }), pageSettings({{"heightField", ""},
                                                                                   {"baseField", ""},
                                                                                   {"baseMode", "currentTerrain"}}),
         "No polygons in extrusion page."},
        {"ringless first", withPage([](auto& p) { p.polygons[0].rings.clear(); }), pageSettings(),
         "No polygons in extrusion page."},
        {"same id twice", withPage([](auto& p) { p.polygons[1].key = "b0"; }), pageSettings(),
         "Building page IDs must be unique and nonempty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importError(c.page, c.settings), c.error);
    }

    // Text ids are plain keys without a session.
    VectorImportResult named = loadedPage(1);
    named.polygons[0].key = "house a";
    named.attributes.insert("house a", building(10.0));
    const GlobeSceneLayer layer = importPage(named, pageSettings());
    ASSERT_TRUE(layer.payload);
    EXPECT_EQ(layer.payload->mesh.features.front().featureKey, QStringLiteral("house a"));

    std::atomic<bool> cancel{true};
    EXPECT_EQ(exceptionMessage<std::runtime_error>(
                  [&] { importBuildingPage(loadedPage(1), pageSettings(), noTerrain, cancel, {}); }),
              "Cancelled.");
    // Raised while the first polygon is placed: the next one stops the page.
    cancel = false;
    const auto cancelling = [&cancel](Vec3 unit, double& height) {
        cancel = true;
        return slopedTerrain(unit, height);
    };
    EXPECT_EQ(exceptionMessage<std::runtime_error>(
                  [&] { importBuildingPage(loadedPage(2), terrainSettings(), cancelling, cancel, {}); }),
              "Cancelled.");
}

// Pages read through a real source session on a Shapefile written by GDAL.
class BuildingPageSession : public Vantrel::Formats::Tests::TemporaryFolderTest {
protected:
    void SetUp() override
    {
        using namespace Vantrel::Formats::Tests;
        m_path = path("buildings.shp");
        FixtureLayer layer{"buildings", wkbPolygon, 4326, {{"height", OFTReal}, {"base", OFTReal}, {"use", OFTString}},
                           {}, {}};
        const auto square = [](int i) {
            const double x = lon0 + 3e-4 * i;
            return QStringLiteral("POLYGON ((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
                .arg(x, 0, 'f', 6)
                .arg(lat0, 0, 'f', 6)
                .arg(x + 1e-4, 0, 'f', 6)
                .arg(lat0 + 1e-4, 0, 'f', 6);
        };
        layer.features = {{square(0), {10.0, 40.0, "shop"}},
                          {square(1), {QVariant(), 41.0, "home"}},
                          {square(2), {5.0, 42.0, QVariant()}}};
        ASSERT_TRUE(createDataset(m_path, "ESRI Shapefile", {layer}));
        m_session = VectorSourceSessionTestAccess::prepared(m_path);
        ASSERT_TRUE(m_session);
        // What the vector import would record on opening the source.
        m_session->fieldNames = {"height", "base", "use"};
    }

    // The source's record ids in ascending order.
    QList<int> recordIds() const
    {
        const auto& source = *m_session->state->featureSource;
        QList<int> ids = source.query(source.extent());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The source's polygons read by record id, as an import page holds them.
    VectorImportResult sessionPage(const QList<int>& ids)
    {
        VectorImportResult page;
        page.path = m_path;
        page.sourceKey = QStringLiteral("shp-1");
        page.session = m_session;
        QString error;
        page.polygons = m_session->readPolygonPage(ids, m_cancel, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return page;
    }

    QJsonObject settings(const QJsonObject& changes = {}) const
    {
        QJsonObject result = pageSettings({{"path", m_path}, {"heightMultiplier", 1.0}});
        for (auto it = changes.begin(); it != changes.end(); ++it)
            result.insert(it.key(), it.value());
        return result;
    }

    QString m_path;
    std::shared_ptr<VectorSourceSession> m_session;
    std::atomic<bool> m_cancel{false};
};

TEST_F(BuildingPageSession, AttributesAreReadForThePageRecords)
{
    const VectorImportResult page = sessionPage(recordIds());
    ASSERT_EQ(page.polygons.size(), 3u);
    const QJsonObject categories{{"mode", "categorized"},
                                 {"fallback", "#0000ff"},
                                 {"field", "use"},
                                 {"rules", QJsonArray{QJsonObject{{"value", "shop"}, {"color", "#ff0000"}},
                                                      QJsonObject{{"value", "home"}, {"color", "#00ff00"}}}}};
    const GlobeSceneLayer layer = importPage(page, settings({{"buildingColors", categories}}));
    ASSERT_TRUE(layer.payload) << layer.error.toStdString();
    const auto& features = layer.payload->mesh.features;
    ASSERT_EQ(features.size(), 3);
    EXPECT_EQ(layer.description, QStringLiteral("SDK extrusion page: 3 buildings; 1 fallback heights."));
    const double roofs[] = {50.0, 50.0, 47.0};
    const Colours expected[] = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}};
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(features[i].featureKey, page.polygons[std::size_t(i)].key);
        EXPECT_EQ(features[i].layerId, QStringLiteral("shp-1"));
        EXPECT_NEAR(roofHeight(*layer.payload, i), roofs[i], 0.01);
        EXPECT_EQ(colours(*layer.payload, i), expected[i]);
    }

    // No field required: the ids are never parsed.
    VectorImportResult texts = page;
    texts.polygons[0].key = QStringLiteral("first");
    EXPECT_TRUE(importPage(texts, terrainSettings({{"path", m_path}, {"heightField", ""}}), slopedTerrain).payload);
}

TEST_F(BuildingPageSession, RecordIdsMustBeDecimalInts)
{
    const VectorImportResult page = sessionPage(recordIds().mid(0, 2));
    ASSERT_EQ(page.polygons.size(), 2u);
    for (const char* id : {"first", "-1", "+1", " 1", "1.0", "4294967297", "2147483648", ""}) {
        SCOPED_TRACE(id);
        VectorImportResult changed = page;
        changed.polygons[1].key = QString::fromLatin1(id);
        EXPECT_EQ(importError(changed, settings()), "Invalid SDK polygon record ID.");
    }
    // A decimal id the source lacks: the session's own message.
    VectorImportResult missing = page;
    missing.polygons[1].key = QStringLiteral("2147483647");
    EXPECT_EQ(importError(missing, settings()), "SDK attribute read failed; source may have changed.");

    EXPECT_EQ(importError(page, settings({{"heightField", "levels"}})), "Selected extrusion field no longer exists.");
}

} // namespace BuildingPageImportTest
