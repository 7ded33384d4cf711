#include "viewer3d/models/ModelPlacing.h"
#include "ModelTestText.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/LasPointCloud.h"

#include <GeographicLib/LocalCartesian.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using namespace Vantrel3DTest;

namespace {

using Sampler = std::function<std::optional<double>(double, double)>;

std::shared_ptr<SceneReference> scene(double lon = 10.0, double lat = 50.0, double h = 100.0,
                                      HeightDatum datum = HeightDatum::Ellipsoidal)
{
    auto reference = std::make_shared<SceneReference>(Geodetic{lon, lat, h});
    reference->terrainHeight.datum = datum;
    return reference;
}

GltfModel triangles(std::size_t count, float size = 1.0f)
{
    GltfModel model;
    model.sourcePath = QStringLiteral("/data/model.glb");
    model.materials = std::make_shared<ModelMaterials>();
    for (std::size_t t = 0; t < count; ++t) {
        const float x = float(t % 100) * 0.1f - 5.0f;
        const float z = float(t / 100 % 100) * 0.1f - 5.0f;
        const float corners[3][3] = {{x, 0, z}, {x + 0.05f * size, 0, z}, {x, 0, z - 0.05f * size}};
        for (const auto& c : corners) {
            TerrainVertex v;
            std::memcpy(v.position, c, 12);
            v.normal[0] = 0.6f; // a smooth source normal that placement replaces
            v.normal[1] = 0.8f;
            v.texcoord[0] = 0.25f;
            model.vertices.push_back(v);
        }
    }
    return model;
}

ModelPlacement anchorAt(double lon, double lat, double h, ModelHeightMode mode = ModelHeightMode::Ellipsoidal)
{
    ModelPlacement p;
    p.longitude = lon;
    p.latitude = lat;
    p.height = h;
    p.heightMode = mode;
    return p;
}


} // namespace

TEST(ModelPlacing, RecordDefaults)
{
    const ModelPlacement p{};
    EXPECT_EQ(p.scale, 1.0);
    EXPECT_EQ(p.heightMode, ModelHeightMode::Terrain);
    EXPECT_FALSE(p.useTileEcefTransform);
    EXPECT_EQ(p.tileEcefTransform[15], 0.0);
    const auto placed = std::make_shared<PlacedModel>();
    EXPECT_FALSE(placed->reference || placed->materials || placed->cityJson || placed->pointAttributes);
    EXPECT_EQ(placed->boundsRadius, 0.0f);
    // A point model is one vertex per point.
    placed->vertices.resize(4);
    EXPECT_EQ(placed->vertices.size() % 3, 1u);

    LasPointCloud cloud;
    cloud.points.push_back(LasPoint{1, 2, 3});
    LasPointCloud copy = cloud;
    copy.points[0].x = 9;
    EXPECT_EQ(cloud.points[0].x, 1.0);
    EXPECT_EQ(cloud.pointFormat, 0u);
    EXPECT_FALSE(cloud.copc || cloud.compressed);
}

TEST(ModelPlacing, AnchorTable)
{
    const auto reference = scene();
    const Sampler terrain = [](double, double) { return std::optional<double>(100.0); };
    struct Case {
        const char* name;
        std::function<void(GltfModel&, ModelPlacement&, std::shared_ptr<const SceneReference>&, Sampler&)> change;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"plain", [](auto&, auto&, auto&, auto&) {}, "ok"},
        {"58254 vertices", [](GltfModel& m, auto&, auto&, auto&) { m = triangles(19418, 0.5f); }, "ok"},
        {"one more triangle", [](GltfModel& m, auto&, auto&, auto&) { m = triangles(19419, 0.5f); },
         "Placement geometry exceeds 4 MiB or is not triangular."},
        {"no vertices", [](GltfModel& m, auto&, auto&, auto&) { m.vertices.clear(); },
         "Placement geometry exceeds 4 MiB or is not triangular."},
        {"four vertices", [](GltfModel& m, auto&, auto&, auto&) { m.vertices.push_back(m.vertices[0]); },
         "Placement geometry exceeds 4 MiB or is not triangular."},
        {"RTC before numbers", [nan](GltfModel& m, ModelPlacement& p, auto&, auto&) {
             m.rtcCenter = Vec3d{1, 2, 3};
             p.roll = nan;
         }, "Legacy RTC content requires a tile ECEF placement"},
        {"no reference", [](auto&, auto&, std::shared_ptr<const SceneReference>& r, auto&) { r.reset(); },
         "Open a scene with a verified height reference."},
        {"unknown datum", [](auto&, auto&, std::shared_ptr<const SceneReference>& r, auto&) {
             r = scene(10, 50, 100, HeightDatum::Unknown);
         }, "Open a scene with a verified height reference."},
        {"NaN pitch", [nan](auto&, ModelPlacement& p, auto&, auto&) { p.pitch = nan; }, "Placement values must be finite."},
        {"longitude 180.5", [](auto&, ModelPlacement& p, auto&, auto&) { p.longitude = 180.5; }, "Invalid longitude or latitude."},
        {"scale 0", [](auto&, ModelPlacement& p, auto&, auto&) { p.scale = 0; }, "Invalid scale or height."},
        {"scale 10000.5", [](auto&, ModelPlacement& p, auto&, auto&) { p.scale = 10000.5; }, "Invalid scale or height."},
        {"height 100001", [](auto&, ModelPlacement& p, auto&, auto&) { p.height = 100001; }, "Invalid scale or height."},
        {"terrain without sampler", [](auto&, ModelPlacement& p, auto&, Sampler& s) {
             p.heightMode = ModelHeightMode::Terrain;
             s = {};
         }, "Terrain height is unavailable."},
        {"terrain NaN", [nan](auto&, ModelPlacement& p, auto&, Sampler& s) {
             p.heightMode = ModelHeightMode::Terrain;
             s = [nan](double, double) { return std::optional<double>(nan); };
         }, "Anchor is outside valid DEM coverage."},
        {"terrain no value", [](auto&, ModelPlacement& p, auto&, Sampler& s) {
             p.heightMode = ModelHeightMode::Terrain;
             s = [](double, double) { return std::optional<double>(); };
         }, "Anchor is outside valid DEM coverage."},
        {"terrain ok", [](auto&, ModelPlacement& p, auto&, auto&) {
             p.heightMode = ModelHeightMode::Terrain;
             p.height = 0;
         }, "ok"},
        {"scene datum without geoid", [](auto&, ModelPlacement& p, std::shared_ptr<const SceneReference>& r, auto&) {
             p.heightMode = ModelHeightMode::SceneDatum;
             r = scene(10, 50, 100, HeightDatum::Orthometric);
         }, "A geoid is required for scene-datum height."},
        {"scene datum NaN geoid", [nan](auto&, ModelPlacement& p, std::shared_ptr<const SceneReference>& r, auto&) {
             p.heightMode = ModelHeightMode::SceneDatum;
             auto s = scene(10, 50, 100, HeightDatum::Orthometric);
             s->terrainHeight.geoid = [nan](double, double) { return nan; };
             r = s;
         }, "Geoid has no valid value at the anchor."},
        {"height mode 3", [](auto&, ModelPlacement& p, auto&, auto&) { p.heightMode = static_cast<ModelHeightMode>(3); },
         "Invalid height mode."},
        {"render scale 0", [](auto&, auto&, std::shared_ptr<const SceneReference>& r, auto&) {
             auto s = scene();
             s->renderScale = 0;
             r = s;
         }, "Invalid scene render scale."},
        {"far anchor", [](auto&, ModelPlacement& p, auto&, auto&) { p.longitude = 10.01; },
         "Model is outside the local scene display range."},
    };
    for (const Case& c : cases) {
        GltfModel model = triangles(4);
        ModelPlacement placement = anchorAt(10, 50, 100);
        std::shared_ptr<const SceneReference> r = reference;
        Sampler sampler = terrain;
        c.change(model, placement, r, sampler);
        EXPECT_EQ(outcome([&] { placeModel(model, r, placement, sampler); }), c.expected) << c.name;
    }
}

TEST(ModelPlacing, BoundaryValuesAreAccepted)
{
    struct Case {
        double lon, lat, h, scale;
    };
    for (const Case& c : {Case{180, 0, 0, 1}, Case{0, -90, 0, 1}, Case{0, 0, -100000, 1}, Case{0, 0, 0, 10000}}) {
        const auto reference = scene(c.lon, c.lat, c.h);
        ModelPlacement p = anchorAt(c.lon, c.lat, c.h);
        p.scale = c.scale;
        GltfModel model = triangles(1, c.scale > 1 ? 0.01f : 1.0f);
        for (TerrainVertex& v : model.vertices)
            for (float& x : v.position)
                x /= float(c.scale);
        EXPECT_EQ(outcome([&] { placeModel(model, reference, p, {}); }), "ok") << c.lon << " " << c.lat << " " << c.h;
    }
}

TEST(ModelPlacing, HeightModesHeadingNormalsAndBounds)
{
    const auto ellipsoidal = scene();
    GltfModel model = triangles(1);
    const auto sceneDatum = placeModel(model, ellipsoidal, anchorAt(10, 50, 100, ModelHeightMode::SceneDatum), {});
    EXPECT_EQ(sceneDatum->anchor.height, 100.0);

    auto orthometric = scene(10, 50, 100, HeightDatum::Orthometric);
    orthometric->terrainHeight.geoid = [](double, double) { return 47.5; };
    const auto withGeoid = placeModel(model, orthometric, anchorAt(10, 50, 52.5, ModelHeightMode::SceneDatum), {});
    EXPECT_EQ(withGeoid->anchor.height, 100.0);
    EXPECT_EQ(withGeoid->reference, orthometric);
    EXPECT_EQ(withGeoid->materials, model.materials);
    EXPECT_EQ(withGeoid->source, model.sourcePath);

    // Flat normals replace the smooth source normals; other fields stay.
    for (const TerrainVertex& v : withGeoid->vertices) {
        EXPECT_NEAR(v.normal[1], 1.0, 1e-5);
        EXPECT_EQ(v.texcoord[0], 0.25f);
    }

    // Heading 90: the model's −z axis points east.
    GltfModel axis;
    axis.materials = std::make_shared<ModelMaterials>();
    const float corners[3][3] = {{0, 0, 0}, {0, 0, -1}, {1, 0, 0}};
    for (const auto& c : corners) {
        TerrainVertex v;
        std::memcpy(v.position, c, 12);
        axis.vertices.push_back(v);
    }
    ModelPlacement turned = anchorAt(10, 50, 100);
    turned.heading = 90;
    const auto placed = placeModel(axis, ellipsoidal, turned, {});
    EXPECT_NEAR(placed->vertices[1].position[0], 1.0, 1e-5);
    EXPECT_NEAR(placed->vertices[1].position[2], 0.0, 1e-5);
    // +x now points south (render +z).
    EXPECT_NEAR(placed->vertices[2].position[2], 1.0, 1e-5);
    EXPECT_NEAR(placed->boundsCentre[0], 0.5, 1e-5);
    EXPECT_NEAR(placed->boundsRadius, 0.5 * std::sqrt(2.0), 1e-5);

    // Tile placement ignores NaN anchors and the sampler.
    ModelPlacement tile = anchorAt(std::nan(""), std::nan(""), 0);
    tile.useTileEcefTransform = true;
    const Vec3d origin = SceneReference::geodeticToEcef(Geodetic{10, 50, 100});
    tile.tileEcefTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, origin.x, origin.y, origin.z, 1};
    int samplerCalls = 0;
    EXPECT_EQ(outcome([&] {
                  placeModel(axis, ellipsoidal, tile, [&](double, double) {
                      ++samplerCalls;
                      return std::optional<double>();
                  });
              }),
              "ok");
    EXPECT_EQ(samplerCalls, 0);
}

TEST(ModelPlacing, TriangleCollapsingInFloatIsRefused)
{
    const auto reference = scene();
    // 15 m east, north and up of the scene origin: a 1e-7 m triangle rounds to one float point.
    const Geodetic anchor = reference->fromEnu(Vec3d{15, 15, 15});
    GltfModel model;
    model.materials = std::make_shared<ModelMaterials>();
    const float corners[3][3] = {{0, 0, 0}, {1e-7f, 0, 0}, {0, 0, -1e-7f}};
    for (const auto& c : corners) {
        TerrainVertex v;
        std::memcpy(v.position, c, 12);
        model.vertices.push_back(v);
    }
    EXPECT_EQ(outcome([&] { placeModel(model, reference, anchorAt(anchor.longitude, anchor.latitude, anchor.height), {}); }),
              "Model is too small for scene precision.");
}

TEST(ModelPlacing, PositionsMatchGeographicLibThreeKilometresAway)
{
    auto reference = scene(8.5, 47.3, 400);
    reference->renderScale = 0.005; // 3 km → 15 render units
    const Geodetic anchor = reference->fromEnu(Vec3d{2400, -1800, 30});
    GltfModel model = triangles(20, 4.0f);
    ModelPlacement p = anchorAt(anchor.longitude, anchor.latitude, anchor.height);
    p.heading = 30;
    p.pitch = 5;
    p.roll = -3;
    p.scale = 2;
    const auto placed = placeModel(model, reference, p, {});

    const GeographicLib::LocalCartesian atAnchor(anchor.latitude, anchor.longitude, anchor.height);
    const GeographicLib::LocalCartesian atScene(47.3, 8.5, 400);
    const double d = 0.017453292519943295;
    for (std::size_t i = 0; i < model.vertices.size(); ++i) {
        const double x = model.vertices[i].position[0] * 2.0, y = model.vertices[i].position[1] * 2.0,
                     z = model.vertices[i].position[2] * 2.0;
        const double x1 = x * std::cos(-3 * d) - y * std::sin(-3 * d), y1 = x * std::sin(-3 * d) + y * std::cos(-3 * d);
        const double y2 = y1 * std::cos(5 * d) - z * std::sin(5 * d), z2 = y1 * std::sin(5 * d) + z * std::cos(5 * d);
        const double x3 = x1 * std::cos(30 * d) - z2 * std::sin(30 * d), z3 = z2 * std::cos(30 * d) + x1 * std::sin(30 * d);
        double lat, lon, h, e, n, u;
        atAnchor.Reverse(x3, -z3, y2, lat, lon, h);
        atScene.Forward(lat, lon, h, e, n, u);
        EXPECT_NEAR(placed->vertices[i].position[0], e * 0.005, 1e-4) << i;
        EXPECT_NEAR(placed->vertices[i].position[1], u * 0.005, 1e-4) << i;
        EXPECT_NEAR(placed->vertices[i].position[2], -n * 0.005, 1e-4) << i;
    }
}

TEST(ModelPlacing, TileEcefTable)
{
    const auto reference = scene(10, 50, 100);
    const Vec3d origin = SceneReference::geodeticToEcef(Geodetic{10, 50, 100});
    auto tileModel = [](std::vector<std::array<float, 3>> corners) {
        GltfModel m;
        m.materials = std::make_shared<ModelMaterials>();
        for (const auto& c : corners) {
            TerrainVertex v;
            std::memcpy(v.position, c.data(), 12);
            m.vertices.push_back(v);
        }
        return m;
    };
    auto translation = [&](double sx = 1) {
        ModelPlacement p;
        p.useTileEcefTransform = true;
        p.tileEcefTransform = {sx, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, origin.x, origin.y, origin.z, 1};
        return p;
    };
    auto expectRender = [&](const float* got, const Vec3d& ecef) {
        const Vec3d r = reference->toRender(reference->ecefToEnu(ecef), 1.0);
        EXPECT_NEAR(got[0], r.x, 1e-5);
        EXPECT_NEAR(got[1], r.y, 1e-5);
        EXPECT_NEAR(got[2], r.z, 1e-5);
    };

    // (1, 0, 0) moves 1 m along ECEF x; glTF (0, 0, −1) becomes z-up (0, 1, 0).
    const GltfModel m = tileModel({{1, 0, 0}, {0, 0, -1}, {0, 1, 0}});
    const auto placed = placeTileEcefModel(m, reference, translation());
    expectRender(placed->vertices[0].position, Vec3d{origin.x + 1, origin.y, origin.z});
    expectRender(placed->vertices[1].position, Vec3d{origin.x, origin.y + 1, origin.z});
    expectRender(placed->vertices[2].position, Vec3d{origin.x, origin.y, origin.z + 1});
    const Geodetic first = SceneReference::ecefToGeodetic(Vec3d{origin.x + 1, origin.y, origin.z});
    EXPECT_DOUBLE_EQ(placed->anchor.longitude, first.longitude);
    EXPECT_DOUBLE_EQ(placed->anchor.latitude, first.latitude);

    // The RTC centre is added after the axis change: (0, 0, 0) lands at M·c + t.
    GltfModel rtc = tileModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    rtc.rtcCenter = Vec3d{3, -2, 5};
    const auto withRtc = placeTileEcefModel(rtc, reference, translation(2));
    expectRender(withRtc->vertices[0].position, Vec3d{origin.x + 6, origin.y - 2, origin.z + 5});

    // A mirror swaps corners 2 and 3 and keeps the normal on the front side.
    const GltfModel flat = tileModel({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
    const auto plain = placeTileEcefModel(flat, reference, translation());
    const auto mirrored = placeTileEcefModel(flat, reference, translation(-1));
    expectRender(mirrored->vertices[1].position, Vec3d{origin.x, origin.y + 1, origin.z});
    expectRender(mirrored->vertices[2].position, Vec3d{origin.x - 1, origin.y, origin.z});
    // The flat triangle faces ECEF +z either way: the swap keeps its front side.
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(mirrored->vertices[0].normal[a], plain->vertices[0].normal[a], 1e-6);

    EXPECT_EQ(outcome([&] { placeTileEcefModel(m, scene(10, 50, 100, HeightDatum::Unknown), translation()); }),
              "Open a scene with a verified reference");
    ModelPlacement singular = translation(0);
    EXPECT_EQ(outcome([&] { placeTileEcefModel(m, reference, singular); }), "Tile transform must be nonsingular affine");
    ModelPlacement far = translation();
    far.tileEcefTransform[12] += 100;
    EXPECT_EQ(outcome([&] { placeTileEcefModel(m, reference, far); }),
              "Tile is outside local scene range; verify WGS84 ECEF coordinates");
    ModelPlacement huge = translation(1e308);
    EXPECT_EQ(outcome([&] { placeTileEcefModel(tileModel({{10, 0, 0}, {0, 0, -1}, {0, 1, 0}}), reference, huge); }),
              "Tile ECEF overflow");
}

TEST(ModelPlacing, TileVertexCap)
{
    const auto reference = scene(10, 50, 100);
    const Vec3d origin = SceneReference::geodeticToEcef(Geodetic{10, 50, 100});
    ModelPlacement p;
    p.useTileEcefTransform = true;
    p.tileEcefTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, origin.x, origin.y, origin.z, 1};
    GltfModel model = triangles(932067 / 3, 0.5f);
    EXPECT_EQ(outcome([&] { placeTileEcefModel(model, reference, p); }), "ok");
    model.vertices.insert(model.vertices.end(), model.vertices.begin(), model.vertices.begin() + 3);
    EXPECT_EQ(outcome([&] { placeTileEcefModel(model, reference, p); }), "Tile geometry exceeds 64 MiB or is not triangular");
}

TEST(ModelPlacing, ReferenceIdentityTellsScenesApart)
{
    const auto a = scene();
    const auto b = scene();
    const auto placed = placeModel(triangles(1), a, anchorAt(10, 50, 100), {});
    EXPECT_EQ(placed->reference.get(), a.get());
    EXPECT_NE(placed->reference.get(), b.get());
}
