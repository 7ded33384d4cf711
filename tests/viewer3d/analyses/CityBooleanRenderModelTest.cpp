#include "support/viewer3d/analyses/BooleanResultFixtures.h"

#include "viewer3d/analyses/CityBooleanAnalysisLayer.h"
#include "viewer3d/analyses/CityBooleanRenderModel.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::CityBooleanAnalysisLayer;
using Vantrel3D::PlacedModel;
using Vantrel3D::Vec3d;
using Vantrel3DTest::BooleanMesh;

// A committed layer made by hand: the first `countA` triangles come from
// operand A, the rest from B. Render scale 1, so ENU metres are render units.
CityBooleanAnalysisLayer renderModelLayer(const BooleanMesh& mesh, std::size_t countA, Vec3d origin = {})
{
    CityBooleanAnalysisLayer layer;
    layer.reference = std::make_shared<const Vantrel3D::SceneReference>(Vantrel3D::Geodetic {9.0, 50.0, 100.0});
    layer.operation = QStringLiteral("union");
    layer.result.geometry.kind = Vantrel3D::Geometry3DKind::Surface;
    layer.result.geometry.positions = mesh.positions;
    layer.result.geometry.triangles = mesh.triangles;
    layer.result.origin = origin;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        Vantrel3D::BooleanTriangleProvenance entry;
        entry.operand = t < countA ? 0 : 1;
        entry.sourceTriangle = t < countA ? t : t - countA;
        layer.result.provenance.push_back(entry);
        layer.faces.emplace_back(t, 0);
    }
    return layer;
}

std::string renderModelMessage(const CityBooleanAnalysisLayer& layer)
{
    try {
        Vantrel3D::cityBooleanRenderModel(layer, {});
    } catch (const std::exception& error) {
        return error.what();
    }
    return "model";
}

// A hand-made model of float triangles, three vertices each.
PlacedModel renderModelPickModel(const std::vector<std::array<float, 9>>& triangles)
{
    PlacedModel model;
    for (const auto& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            Vantrel3D::TerrainVertex vertex;
            vertex.position[0] = t[3 * k];
            vertex.position[1] = t[3 * k + 1];
            vertex.position[2] = t[3 * k + 2];
            model.vertices.push_back(vertex);
        }
    }
    return model;
}

// Horizontal at render height y, facing up.
std::array<float, 9> renderModelFlat(float y)
{
    return {0.0f, y, 0.0f, 0.0f, y, 1.0f, 1.0f, y, 0.0f};
}

} // namespace

TEST(CityBooleanRenderModel, CubeBecomesColouredRenderTriangles)
{
    BooleanMesh mesh;
    mesh.cube({-1.0, -1.0, -1.0}, 2.0);
    const CityBooleanAnalysisLayer layer = renderModelLayer(mesh, 6, {1.0, 2.0, 3.0});
    int calls = 0;
    const auto model = Vantrel3D::cityBooleanRenderModel(layer, [&calls] { ++calls; });
    ASSERT_TRUE(model);
    EXPECT_GE(calls, 14);
    EXPECT_EQ(model->reference, layer.reference);
    ASSERT_TRUE(model->materials);
    EXPECT_EQ(model->materials->atlas.size(), QSize(32, 1));
    EXPECT_EQ(model->materials->atlas.format(), QImage::Format_RGBA8888);
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(model->materials->atlas.pixel(x, 0), 0u);
    ASSERT_EQ(model->materials->instances.size(), 1u);
    EXPECT_EQ(model->materials->instances[0].baseColorFactor[0], 1.0f);
    ASSERT_EQ(model->materials->ranges.size(), 1u);
    EXPECT_EQ(model->materials->ranges[0].firstVertex, 0u);
    EXPECT_EQ(model->materials->ranges[0].vertexCount, 36u);
    EXPECT_EQ(model->materials->ranges[0].materialIndex, 0u);
    ASSERT_EQ(model->vertices.size(), 36u);

    // Triangle 0 is the bottom (ENU -z), render (x, z, -y) after the origin.
    const Vantrel3D::TerrainVertex& first = model->vertices[0];
    const Vec3d corner = mesh.positions[mesh.triangles[0][0]];
    EXPECT_EQ(first.position[0], static_cast<float>(corner.x + 1.0));
    EXPECT_EQ(first.position[1], static_cast<float>(corner.z + 3.0));
    EXPECT_EQ(first.position[2], static_cast<float>(-(corner.y + 2.0)));
    EXPECT_NEAR(first.normal[0], 0.0f, 1e-7);
    EXPECT_NEAR(first.normal[1], -1.0f, 1e-7);
    EXPECT_NEAR(first.normal[2], 0.0f, 1e-7);
    EXPECT_EQ(first.texcoord[0], 0.0f);
    EXPECT_EQ(first.texcoord[1], 0.0f);
    EXPECT_EQ(first.material, 2.0f);
    EXPECT_EQ(first.morphHeightUv[0], 1.0f);
    EXPECT_EQ(first.morphHeightUv[1], 0.0f);
    EXPECT_EQ(first.morphHeightUv[2], 0.0f);
    for (float component : first.morphNormal)
        EXPECT_EQ(component, 0.0f);
    for (std::size_t v = 0; v < 36; ++v) {
        SCOPED_TRACE(v);
        const bool b = v >= 18;
        EXPECT_EQ(model->vertices[v].baseColor[0], b ? 0.95f : 0.15f);
        EXPECT_EQ(model->vertices[v].baseColor[1], b ? 0.55f : 0.70f);
        EXPECT_EQ(model->vertices[v].baseColor[2], b ? 0.15f : 0.95f);
        const float* n = model->vertices[v].normal;
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6);
    }
    // Box in render coordinates: x 0..2, y 2..4, z -3..-1.
    EXPECT_EQ(model->boundsCentre[0], 1.0f);
    EXPECT_EQ(model->boundsCentre[1], 3.0f);
    EXPECT_EQ(model->boundsCentre[2], -2.0f);
    EXPECT_NEAR(model->boundsRadius, std::sqrt(3.0), 1e-6);
}

TEST(CityBooleanRenderModel, RefusedLayers)
{
    BooleanMesh cube;
    cube.cube({-1.0, -1.0, -1.0}, 2.0);

    CityBooleanAnalysisLayer empty = renderModelLayer({}, 0);
    empty.result.empty = true;
    EXPECT_EQ(Vantrel3D::cityBooleanRenderModel(empty, {}), nullptr);
    CityBooleanAnalysisLayer leftover = renderModelLayer(cube, 12);
    leftover.result.empty = true;
    leftover.result.geometry.positions.clear();
    leftover.result.provenance.clear();
    EXPECT_EQ(renderModelMessage(leftover), "Invalid empty analysis");

    CityBooleanAnalysisLayer noReference = renderModelLayer(cube, 12);
    noReference.reference.reset();
    EXPECT_EQ(renderModelMessage(noReference), "Invalid Boolean render reference");
    for (double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        CityBooleanAnalysisLayer layer = renderModelLayer(cube, 12);
        auto reference = std::make_shared<Vantrel3D::SceneReference>(*layer.reference);
        reference->renderScale = scale;
        layer.reference = reference;
        EXPECT_EQ(renderModelMessage(layer), "Invalid Boolean render reference") << scale;
    }

    CityBooleanAnalysisLayer fewerFaces = renderModelLayer(cube, 12);
    fewerFaces.faces.pop_back();
    EXPECT_EQ(renderModelMessage(fewerFaces), "Invalid Boolean render provenance");
    CityBooleanAnalysisLayer fewerProvenance = renderModelLayer(cube, 12);
    fewerProvenance.result.provenance.pop_back();
    EXPECT_EQ(renderModelMessage(fewerProvenance), "Invalid Boolean render provenance");

    // A zigzag strip of 10001 triangles, then of 10000.
    BooleanMesh many;
    for (int i = 0; i < 10003; ++i)
        many.positions.push_back({i * 0.001, (i % 2) * 0.001, 0.0});
    for (std::uint64_t i = 0; i < 10001; ++i) {
        if (i % 2 == 0)
            many.triangles.push_back({i, i + 1, i + 2});
        else
            many.triangles.push_back({i + 1, i, i + 2});
    }
    EXPECT_EQ(renderModelMessage(renderModelLayer(many, 10001)), "Invalid Boolean render provenance");
    many.triangles.pop_back();
    many.positions.pop_back();
    EXPECT_EQ(renderModelMessage(renderModelLayer(many, 10000)), "model");

    // Validation failures of the geometry pass out unchanged.
    CityBooleanAnalysisLayer badIndex = renderModelLayer(cube, 12);
    badIndex.result.geometry.triangles[3][1] = 99;
    try {
        Vantrel3D::cityBooleanRenderModel(badIndex, {});
        ADD_FAILURE() << "bad index accepted";
    } catch (const std::invalid_argument&) {
    }

    // Up to 20 render units is drawn, beyond is refused.
    BooleanMesh edge;
    edge.cube({19.0, -1.0, -1.0}, 1.0);
    EXPECT_EQ(renderModelMessage(renderModelLayer(edge, 12)), "model");
    BooleanMesh beyond;
    beyond.cube({19.5, -1.0, -1.0}, 1.0);
    EXPECT_EQ(renderModelMessage(renderModelLayer(beyond, 12)), "Boolean analysis outside local display range");
    EXPECT_EQ(renderModelMessage(renderModelLayer(cube, 12, {0.0, -19.5, 0.0})), "Boolean analysis outside local display range");

    // A sliver that is a triangle in double but a line in float.
    BooleanMesh sliver;
    sliver.positions = {{10.0, 0.0, 5.0}, {11.0, 0.0, 5.0}, {10.5, 0.0, 5.0 + 1e-7}};
    sliver.triangles = {{0, 1, 2}};
    EXPECT_EQ(renderModelMessage(renderModelLayer(sliver, 1)), "Boolean triangle collapsed at render precision");
}

TEST(CityBooleanRenderModel, CancelStopsTheBuild)
{
    BooleanMesh cube;
    cube.cube({-1.0, -1.0, -1.0}, 2.0);
    const CityBooleanAnalysisLayer layer = renderModelLayer(cube, 12);
    for (int stopAt : {1, 2, 5, 14}) {
        int calls = 0;
        EXPECT_THROW(Vantrel3D::cityBooleanRenderModel(layer,
                         [&calls, stopAt] {
                             if (++calls == stopAt)
                                 throw std::logic_error("stop");
                         }),
            std::logic_error)
            << stopAt;
    }
}

TEST(CityBooleanRenderModel, PickTable)
{
    const PlacedModel flat = renderModelPickModel({renderModelFlat(0.0f)});
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        Vec3d origin;
        Vec3d direction;
        double nearDistance;
        double farDistance;
        double heightScale;
        bool hit;
        double distance;
    } rows[] = {
        {"from above", {0.25, 5.0, 0.25}, {0.0, -2.0, 0.0}, 0.0, inf, 1.0, true, 5.0},
        {"back face", {0.25, -5.0, 0.25}, {0.0, 1.0, 0.0}, 0.0, inf, 1.0, false, 0.0},
        {"edge-on", {-1.0, 0.0, 0.25}, {1.0, 0.0, 0.0}, 0.0, inf, 1.0, false, 0.0},
        {"outside", {1.0, 5.0, 1.0}, {0.0, -1.0, 0.0}, 0.0, inf, 1.0, false, 0.0},
        {"exactly near", {0.25, 5.0, 0.25}, {0.0, -1.0, 0.0}, 5.0, 6.0, 1.0, true, 5.0},
        {"exactly far", {0.25, 5.0, 0.25}, {0.0, -1.0, 0.0}, 1.0, 5.0, 1.0, true, 5.0},
        {"before near", {0.25, 5.0, 0.25}, {0.0, -1.0, 0.0}, 5.000001, 6.0, 1.0, false, 0.0},
        {"after far", {0.25, 5.0, 0.25}, {0.0, -1.0, 0.0}, 0.0, 4.999999, 1.0, false, 0.0},
        {"far below near", {0.25, 5.0, 0.25}, {0.0, -1.0, 0.0}, 6.0, 1.0, 1.0, false, 0.0},
        {"zero direction", {0.25, 5.0, 0.25}, {0.0, 0.0, 0.0}, 0.0, inf, 1.0, false, 0.0},
        {"zero height scale", {0.25, 5.0, 0.25}, {0.0, -1.0, 0.0}, 0.0, inf, 0.0, false, 0.0},
        {"NaN height scale", {0.25, 5.0, 0.25}, {0.0, -1.0, 0.0}, 0.0, inf, std::nan(""), false, 0.0},
        {"infinite height scale", {0.25, 5.0, 0.25}, {0.0, -1.0, 0.0}, 0.0, inf, inf, false, 0.0},
        {"slanted", {0.0, 3.0, 0.0}, {0.25, -3.0, 0.25}, 0.0, inf, 1.0, true, std::hypot(0.25, 3.0, 0.25)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto hit = Vantrel3D::pickBooleanTriangle(
            flat, row.origin, row.direction, row.nearDistance, row.farDistance, row.heightScale);
        ASSERT_EQ(hit.has_value(), row.hit);
        if (hit) {
            EXPECT_EQ(hit->first, 0u);
            EXPECT_NEAR(hit->second, row.distance, 1e-12);
        }
    }
    EXPECT_FALSE(Vantrel3D::pickBooleanTriangle(PlacedModel {}, {0.25, 5.0, 0.25}, {0, -1, 0}, 0, inf, 1.0));
}

TEST(CityBooleanRenderModel, PickOrderAndScale)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Equal distances keep the lower index; a nearer later triangle wins;
    // a trailing vertex that completes no triangle is ignored.
    PlacedModel model = renderModelPickModel({renderModelFlat(1.0f), renderModelFlat(1.0f), renderModelFlat(0.0f)});
    auto hit = Vantrel3D::pickBooleanTriangle(model, {0.25, 5.0, 0.25}, {0, -1, 0}, 0, inf, 1.0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, 0u);
    EXPECT_EQ(hit->second, 4.0);
    model = renderModelPickModel({renderModelFlat(0.0f), renderModelFlat(2.0f), renderModelFlat(2.0f)});
    model.vertices.push_back(model.vertices.front());
    hit = Vantrel3D::pickBooleanTriangle(model, {0.25, 5.0, 0.25}, {0, -1, 0}, 0, inf, 1.0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, 1u);

    // Heights are drawn doubled: the triangle at height 1 is hit at 2.
    BooleanMesh cube;
    cube.cube({0.0, -1.0, 1.0}, 1.0);
    const auto drawn = Vantrel3D::cityBooleanRenderModel(renderModelLayer(cube, 12), {});
    ASSERT_TRUE(drawn);
    hit = Vantrel3D::pickBooleanTriangle(*drawn, {0.5, 10.0, 0.5}, {0, -1, 0}, 0, inf, 2.0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, 6.0);
    EXPECT_LT(hit->first, 4u); // the top (ENU +z) is triangle 2 or 3
    EXPECT_GE(hit->first, 2u);
    hit = Vantrel3D::pickBooleanTriangle(*drawn, {0.5, 10.0, 0.5}, {0, -1, 0}, 0, inf, 1.0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, 8.0);
    // From the side at a height only the doubled box reaches.
    hit = Vantrel3D::pickBooleanTriangle(*drawn, {-5.0, 3.0, 0.5}, {1, 0, 0}, 0, inf, 2.0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, 5.0);
    EXPECT_FALSE(Vantrel3D::pickBooleanTriangle(*drawn, {-5.0, 3.0, 0.5}, {1, 0, 0}, 0, inf, 1.0));
}

TEST(CityBooleanRenderModel, PickFailures)
{
    const double inf = std::numeric_limits<double>::infinity();
    const PlacedModel flat = renderModelPickModel({renderModelFlat(1.0f)});
    const auto message = [&flat, inf](Vec3d origin, Vec3d direction, double heightScale) -> std::string {
        try {
            Vantrel3D::pickBooleanTriangle(flat, origin, direction, 0.0, inf, heightScale);
        } catch (const std::overflow_error& error) {
            return std::string("overflow: ") + error.what();
        } catch (const std::invalid_argument& error) {
            return std::string("invalid: ") + error.what();
        }
        return "none";
    };
    EXPECT_EQ(message({0, 5, 0}, {0, -inf, 0}, 1.0), "overflow: Distance exceeds numeric range");
    EXPECT_EQ(message({0, 5, 0}, {0, std::nan(""), 0}, 1.0), "overflow: Distance exceeds numeric range");
    EXPECT_EQ(message({0, 5, 0}, {std::nan(""), -1, 0}, 1.0), "overflow: Distance exceeds numeric range");
    EXPECT_EQ(message({0, 5, 0}, {1.5e308, -1.5e308, 0}, 1.0), "overflow: Distance exceeds numeric range");
    EXPECT_EQ(message({std::nan(""), 5, 0}, {0, -1, 0}, 1.0), "invalid: Non-finite distance coordinate");
    // Heights drawn beyond the double range.
    const PlacedModel high = renderModelPickModel({renderModelFlat(4.0f)});
    EXPECT_THROW(
        {
            try {
                Vantrel3D::pickBooleanTriangle(high, {0.25, 5.0, 0.25}, {0, -1, 0}, 0.0, inf, 1e308);
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "Non-finite distance coordinate");
                throw;
            }
        },
        std::invalid_argument);
    // A wide wall drawn 1e300 times taller: the determinant overflows.
    const PlacedModel wall = renderModelPickModel({{0.0f, 0.0f, 0.0f, 1e10f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}});
    EXPECT_THROW(
        {
            try {
                Vantrel3D::pickBooleanTriangle(wall, {0.25, 0.25, 5.0}, {0, 0, -1}, 0.0, inf, 1e300);
            } catch (const std::overflow_error& error) {
                EXPECT_STREQ(error.what(), "Distance arithmetic exceeds numeric range");
                throw;
            }
        },
        std::overflow_error);
}

TEST(CityBooleanRenderModel, PickAgreesWithCgalAabbTree)
{
    using Kernel = CGAL::Simple_cartesian<double>;
    using Triangle = Kernel::Triangle_3;
    using Primitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<Triangle>::const_iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;

    // Four closed spheres: from outside them all, the first crossing of any
    // ray enters a sphere, so it meets a front face.
    std::mt19937_64 random(146);
    std::uniform_real_distribution<double> place(-8.0, 8.0);
    BooleanMesh mesh;
    std::vector<std::pair<Vec3d, double>> spheres;
    for (int i = 0; i < 4; ++i) {
        const Vec3d centre {place(random), place(random), place(random)};
        const double radius = 1.0 + 0.5 * i;
        BooleanMesh one;
        one.sphere(radius, 24, 12);
        const std::uint64_t base = mesh.positions.size();
        for (const Vec3d& p : one.positions)
            mesh.positions.push_back({p.x + centre.x, p.y + centre.y, p.z + centre.z});
        for (const auto& t : one.triangles)
            mesh.triangles.push_back({base + t[0], base + t[1], base + t[2]});
        // In render coordinates (x, z, -y).
        spheres.emplace_back(Vec3d {centre.x, centre.z, -centre.y}, radius);
    }
    const auto model = Vantrel3D::cityBooleanRenderModel(renderModelLayer(mesh, mesh.triangles.size() / 2), {});
    ASSERT_TRUE(model);

    std::vector<Triangle> triangles;
    for (std::size_t v = 0; v + 2 < model->vertices.size(); v += 3) {
        const auto point = [&model](std::size_t i) {
            const float* p = model->vertices[i].position;
            return Kernel::Point_3(p[0], p[1], p[2]);
        };
        triangles.emplace_back(point(v), point(v + 1), point(v + 2));
    }
    const Tree tree(triangles.cbegin(), triangles.cend());

    std::uniform_real_distribution<double> far(-15.0, 15.0);
    std::uniform_real_distribution<double> jitter(-2.0, 2.0);
    std::uniform_int_distribution<int> pick(0, 3);
    int hits = 0;
    for (int ray = 0; ray < 1000;) {
        const Vec3d origin {far(random), far(random), far(random)};
        bool outside = true;
        for (const auto& sphere : spheres) {
            const Vec3d& c = sphere.first;
            outside = outside && std::hypot(origin.x - c.x, origin.y - c.y, origin.z - c.z) > sphere.second * 1.01;
        }
        if (!outside)
            continue;
        const Vec3d& target = spheres[static_cast<std::size_t>(pick(random))].first;
        const Vec3d direction {target.x + jitter(random) - origin.x, target.y + jitter(random) - origin.y,
            target.z + jitter(random) - origin.z};
        ++ray;
        SCOPED_TRACE(ray);
        const auto ours = Vantrel3D::pickBooleanTriangle(
            *model, origin, direction, 0.0, std::numeric_limits<double>::infinity(), 1.0);
        const Kernel::Ray_3 query(
            Kernel::Point_3(origin.x, origin.y, origin.z), Kernel::Vector_3(direction.x, direction.y, direction.z));
        const auto theirs = tree.first_intersection(query);
        ASSERT_EQ(ours.has_value(), theirs.has_value());
        if (!ours)
            continue;
        ++hits;
        const Kernel::Point_3* point = boost::get<Kernel::Point_3>(&theirs->first);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(ours->first, static_cast<std::uint64_t>(theirs->second - triangles.cbegin()));
        EXPECT_NEAR(ours->second, std::sqrt(CGAL::squared_distance(query.source(), *point)), 1e-6);
    }
    EXPECT_GT(hits, 500);
}
