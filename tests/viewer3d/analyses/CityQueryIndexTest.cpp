#include "../city/CityPlacementFixtures.h"
#include "CityQueryFixtures.h"

#include "viewer3d/analyses/CityJsonQuerySurface.h"
#include "viewer3d/analyses/CityQueryIndex.h"
#include "viewer3d/city/CityJsonPlacement.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CityJsonModelFace;
using Vantrel3D::CityQueryIndex;
using Vantrel3D::NearestCitySurface;
using Vantrel3D::PlacedModel;
using Vantrel3D::Vec3d;
using Vantrel3DTest::CityQueryModel;

std::string cityIndexMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "done";
}

// The two-building city at LoD 2, with the BuildingPart's ground in two
// buildings.
std::shared_ptr<const PlacedModel> cityIndexTwoBuildings()
{
    Vantrel3DTest::TwoBuildings city;
    const auto placed = Vantrel3D::placeCityJson(city.document, city.sourcePath, Vantrel3DTest::sceneReference(),
        Vantrel3DTest::lod2Settings(), {}, nullptr);
    auto data = std::make_shared<Vantrel3D::CityJsonModelData>(*placed->cityJson);
    for (CityJsonModelFace& face : data->faces) {
        if (face.objectId == "P2" && face.semantics.value("type").toString() == "GroundSurface")
            face.buildingIds = {"B2", "B1"};
    }
    auto model = std::make_shared<PlacedModel>(*placed);
    model->cityJson = std::move(data);
    return model;
}

std::vector<std::uint64_t> cityIndexSurfaces(const std::vector<NearestCitySurface>& hits)
{
    std::vector<std::uint64_t> surfaces;
    for (const NearestCitySurface& hit : hits)
        surfaces.push_back(hit.surface);
    return surfaces;
}

// Surfaces of `surfaces` triangles in total, spread as evenly as possible,
// each a stack of small horizontal triangles on a 10 m grid.
CityQueryModel cityIndexSizedModel(std::uint64_t surfaces, std::uint64_t triangles)
{
    CityQueryModel model;
    model.vertices.reserve(3 * triangles);
    model.faces.reserve(surfaces);
    for (std::uint64_t s = 0; s < surfaces; ++s) {
        const double x = 10.0 * static_cast<double>(s % 200);
        const double y = 10.0 * static_cast<double>(s / 200);
        const std::uint64_t count = triangles / surfaces + (s < triangles % surfaces ? 1 : 0);
        Vantrel3DTest::CityQueryTriangles list;
        for (std::uint64_t t = 0; t < count; ++t) {
            const double z = static_cast<double>(t);
            list.push_back({model.vertex({x, y, z}), model.vertex({x + 1, y, z}), model.vertex({x, y + 1, z})});
        }
        model.surface(QString("o%1").arg(s), {}, std::move(list));
    }
    return model;
}

} // namespace

TEST(CityQueryIndex, AllSurfacesHidden)
{
    CityQueryModel model;
    model.flatTriangle("a", {}, 0, 0, 0).visible = false;
    model.flatTriangle("b", {}, 5, 0, 0).opacity = 0.0f;
    model.flatTriangle("c", {}, 9, 0, 0).lod = "1";
    const CityQueryIndex index = Vantrel3D::cityQueryIndex(*model.placed(), {});
    EXPECT_TRUE(index.surfaces.empty());
    EXPECT_EQ(index.index.size(), 0u);
    EXPECT_TRUE(index.objectIds.empty());
    EXPECT_TRUE(Vantrel3D::citySurfacesInSphere(index, {0, 0, 0}, 100.0, {}).empty());
    EXPECT_TRUE(Vantrel3D::cityObjectsInSphere(index, {0, 0, 0}, 100.0, {}).empty());
    EXPECT_TRUE(Vantrel3D::cityBuildingFamiliesInSphere(index, {0, 0, 0}, 100.0, {}).empty());
    EXPECT_FALSE(Vantrel3D::nearestCitySurface(index, {0, 0, 0}, {}));
    EXPECT_FALSE(Vantrel3D::nearestCitySurface(*model.placed(), {0, 0, 0}, {}));
}

TEST(CityQueryIndex, SizeLimits)
{
    EXPECT_EQ(cityIndexSizedModel(20000, 250000).placed()->cityJson->faces.size(), 20000u);
    const CityQueryIndex full = Vantrel3D::cityQueryIndex(*cityIndexSizedModel(20000, 250000).placed(), {});
    EXPECT_EQ(full.surfaces.size(), 20000u);
    EXPECT_EQ(full.index.size(), 20000u);

    const char* limit = "City query exceeds 20000 surfaces or 250000 triangles";
    EXPECT_EQ(cityIndexMessage([] { Vantrel3D::cityQueryIndex(*cityIndexSizedModel(20001, 20001).placed(), {}); }),
        limit);
    EXPECT_EQ(cityIndexMessage([] { Vantrel3D::cityQueryIndex(*cityIndexSizedModel(20000, 250001).placed(), {}); }),
        limit);
    EXPECT_EQ(cityIndexMessage([] { Vantrel3D::cityQueryIndex(*cityIndexSizedModel(1, 250001).placed(), {}); }), limit);
    EXPECT_THROW(Vantrel3D::cityQueryIndex(*cityIndexSizedModel(1, 250001).placed(), {}), std::runtime_error);

    // Counted before any geometry is built: a bad vertex early in an
    // oversized model is never reached, and hidden surfaces do not count.
    CityQueryModel oversized = cityIndexSizedModel(20001, 20001);
    oversized.faces[0].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>(
        Vantrel3DTest::CityQueryTriangles{{0, 1, 999999999}});
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::cityQueryIndex(*oversized.placed(), {}); }), limit);
    oversized.faces[1].visible = false;
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::cityQueryIndex(*oversized.placed(), {}); }),
        "City query vertex outside source");
}

TEST(CityQueryIndex, UnusableSources)
{
    CityQueryModel model;
    model.flatTriangle("a", {}, 0, 0, 0);
    const auto placed = model.placed();
    PlacedModel unplaced = *placed;
    unplaced.reference.reset();
    PlacedModel plain = *placed;
    plain.cityJson.reset();
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::cityQueryIndex(unplaced, {}); }), "Open a CityJSON/CityGML model first");
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::cityQueryIndex(plain, {}); }), "Open a CityJSON/CityGML model first");
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::nearestCitySurface(plain, {0, 0, 0}, {}); }),
        "Open a CityJSON/CityGML model first");

    CityQueryModel missing = model;
    missing.faces[0].triangles.reset();
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::cityQueryIndex(*missing.placed(), {}); }),
        "City query triangles unavailable");
    missing.faces[0].visible = false;
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::cityQueryIndex(*missing.placed(), {}); }), "done");
    CityQueryModel empty = model;
    empty.faces[0].triangles = std::make_shared<const Vantrel3DTest::CityQueryTriangles>();
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::cityQueryIndex(*empty.placed(), {}); }),
        "City surface triangles unavailable");
}

TEST(CityQueryIndex, PlacedModelIndexOutlivesTheModel)
{
    auto model = cityIndexTwoBuildings();
    const std::shared_ptr<const Vantrel3D::SceneReference> reference = model->reference;
    const QString source = model->source;
    std::vector<std::uint64_t> shown;
    for (std::uint64_t s = 0; s < model->cityJson->faces.size(); ++s) {
        if (model->cityJson->faces[s].opacity > 0.0f)
            shown.push_back(s);
    }
    const auto fromModel = Vantrel3D::nearestCitySurface(*model, {5, 4, 20}, {});
    const CityQueryIndex index = Vantrel3D::cityQueryIndex(*model, {});
    model.reset();

    EXPECT_EQ(index.surfaces, shown) << "the east wall has opacity 0";
    EXPECT_EQ(index.reference.get(), reference.get()) << "shared, not copied";
    EXPECT_EQ(index.sourceFile, source);
    ASSERT_EQ(index.objectIds.size(), shown.size());
    ASSERT_EQ(index.buildingIds.size(), shown.size());
    ASSERT_EQ(index.sourceIdentities.size(), shown.size());
    for (const std::uint64_t s : shown) {
        EXPECT_EQ(index.objectIds.count(s), 1u);
        EXPECT_EQ(index.sourceIdentities.at(s).value("lod").toString(), "2");
    }

    // Above B1's roof (z = 6): the roof is nearest, 14 m away.
    const auto nearest = Vantrel3D::nearestCitySurface(index, {5, 4, 20}, {});
    ASSERT_TRUE(nearest);
    EXPECT_EQ(index.objectIds.at(nearest->surface), "B1");
    EXPECT_NEAR(nearest->distance, 14.0, 1e-6);
    EXPECT_NEAR(nearest->point.z, 6.0, 1e-6);
    EXPECT_TRUE(nearest->groupId.isEmpty());
    EXPECT_FALSE(nearest->buildingGroup);
    ASSERT_TRUE(fromModel);
    EXPECT_EQ(fromModel->surface, nearest->surface);
    EXPECT_EQ(fromModel->distance, nearest->distance);
}

TEST(CityQueryIndex, SphereArguments)
{
    CityQueryModel model;
    model.flatTriangle("a", {}, 0, 0, 0);
    model.flatTriangle("b", {}, 0, 0, 2);
    const auto placed = model.placed();
    const CityQueryIndex index = Vantrel3D::cityQueryIndex(*placed, {});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        Vec3d centre;
        double radius;
        const char* message;
        std::vector<std::uint64_t> surfaces;
    } rows[] = {
        {"radius 0 on a surface", {0.25, 0.25, 0}, 0.0, "done", {0}},
        {"radius -0.0 like 0", {0.25, 0.25, 0}, -0.0, "done", {0}},
        {"radius 0 off every surface", {0.25, 0.25, 1}, 0.0, "done", {}},
        {"closed sphere", {0.25, 0.25, 1}, 1.0, "done", {0, 1}},
        {"negative", {0, 0, 0}, -1.0, "City radius must be finite and nonnegative", {}},
        {"NaN radius", {0, 0, 0}, nan, "City radius must be finite and nonnegative", {}},
        {"infinite radius", {0, 0, 0}, inf, "City radius must be finite and nonnegative", {}},
        {"NaN centre", {nan, 0, 0}, 1.0, "Non-finite distance coordinate", {}},
        {"infinite centre", {0, 0, -inf}, 1.0, "Non-finite distance coordinate", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& query : {
                 std::function<std::vector<NearestCitySurface>()>(
                     [&] { return Vantrel3D::citySurfacesInSphere(index, row.centre, row.radius, {}); }),
                 std::function<std::vector<NearestCitySurface>()>(
                     [&] { return Vantrel3D::citySurfacesInSphere(*placed, row.centre, row.radius, {}); }),
                 std::function<std::vector<NearestCitySurface>()>(
                     [&] { return Vantrel3D::cityObjectsInSphere(index, row.centre, row.radius, {}); }),
                 std::function<std::vector<NearestCitySurface>()>(
                     [&] { return Vantrel3D::cityBuildingFamiliesInSphere(index, row.centre, row.radius, {}); }),
             }) {
            std::vector<NearestCitySurface> hits;
            EXPECT_EQ(cityIndexMessage([&] { hits = query(); }), row.message);
            EXPECT_EQ(cityIndexSurfaces(hits), row.surfaces);
        }
    }

    // The model forms check their arguments before they look at the model.
    PlacedModel plain = *placed;
    plain.cityJson.reset();
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::citySurfacesInSphere(plain, {0, 0, 0}, nan, {}); }),
        "City radius must be finite and nonnegative");
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::citySurfacesInSphere(plain, {nan, 0, 0}, 1.0, {}); }),
        "Non-finite distance coordinate");
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::nearestCitySurface(plain, {nan, 0, 0}, {}); }),
        "Non-finite distance coordinate");
    EXPECT_EQ(cityIndexMessage([&] { Vantrel3D::nearestCitySurface(index, {0, inf, 0}, {}); }),
        "Non-finite distance coordinate");
}

TEST(CityQueryIndex, SphereOrderObjectsAndFamilies)
{
    CityQueryModel model;
    // Surfaces 0 and 1 lie 2 m above and below the centre; 2 and 3 belong to
    // object "near" at 1 m and 1.5 m; 4 to "mid" at 1.25 m.
    model.flatTriangle("far", {"B7"}, 0, 0, 2);
    model.flatTriangle("far", {"B7"}, 0, 0, -2);
    model.flatTriangle("near", {"B1", "B2"}, 0, 0, 1);
    model.flatTriangle("near", {"B1", "B2"}, 0, 0, -1.5);
    model.flatTriangle("mid", {"B1"}, 0, 0, 1.25);
    // Named like building B1, but as an object (no building id).
    model.flatTriangle("B1", {}, 0, 0, -1.75);
    const CityQueryIndex index = Vantrel3D::cityQueryIndex(*model.placed(), {});
    const Vec3d centre{0.25, 0.25, 0};

    const auto surfaces = Vantrel3D::citySurfacesInSphere(index, centre, 2.0, {});
    EXPECT_EQ(cityIndexSurfaces(surfaces), (std::vector<std::uint64_t>{2, 4, 3, 5, 0, 1}))
        << "equal distances by surface index";
    EXPECT_EQ(surfaces[4].distance, 2.0);
    EXPECT_EQ(surfaces[5].distance, 2.0);
    EXPECT_EQ(surfaces[0].point.z, 1.0);
    EXPECT_EQ(surfaces[0].triangle, 0u);

    const auto objects = Vantrel3D::cityObjectsInSphere(index, centre, 2.0, {});
    EXPECT_EQ(cityIndexSurfaces(objects), (std::vector<std::uint64_t>{2, 4, 5, 0}))
        << "one surface per object, the nearer one";
    for (const NearestCitySurface& hit : objects) {
        EXPECT_TRUE(hit.groupId.isEmpty());
        EXPECT_FALSE(hit.buildingGroup);
    }

    const auto families = Vantrel3D::cityBuildingFamiliesInSphere(index, centre, 2.0, {});
    ASSERT_EQ(cityIndexSurfaces(families), (std::vector<std::uint64_t>{2, 4, 5, 0}));
    const struct {
        QString group;
        bool building;
    } expected[] = {{"near", false}, {"B1", true}, {"B1", false}, {"B7", true}};
    for (std::size_t i = 0; i < families.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(families[i].groupId, expected[i].group);
        EXPECT_EQ(families[i].buildingGroup, expected[i].building);
    }
}

TEST(CityQueryIndex, TwoBuildingFamilies)
{
    const auto model = cityIndexTwoBuildings();
    const CityQueryIndex index = Vantrel3D::cityQueryIndex(*model, {});
    const auto families = Vantrel3D::cityBuildingFamiliesInSphere(index, {-8, -2, 2.5}, 100.0, {});
    ASSERT_EQ(families.size(), 3u);
    // P2's roof is in building B2, its ground (two building ids) in the
    // family of P2 itself; B1 is its own building.
    QStringList seen;
    for (const NearestCitySurface& family : families)
        seen.append(QString("%1:%2").arg(family.buildingGroup ? "building" : "object", family.groupId));
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"building:B1", "building:B2", "object:P2"}));
    EXPECT_EQ(Vantrel3D::cityObjectsInSphere(index, {-8, -2, 2.5}, 100.0, {}).size(), 2u);
}

TEST(CityQueryIndex, NearestAgreesWithCgal)
{
    using Kernel = CGAL::Simple_cartesian<double>;
    using Triangle = Kernel::Triangle_3;
    using Primitive = CGAL::AABB_triangle_primitive<Kernel, std::vector<Triangle>::const_iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;

    // The placed city and a field of tilted triangles, many of them equally
    // far from points between them.
    std::vector<std::shared_ptr<const PlacedModel>> models{cityIndexTwoBuildings()};
    CityQueryModel field;
    std::mt19937_64 random(141);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    for (int i = 0; i < 300; ++i) {
        const double x = 3.0 * (i % 15);
        const double y = 3.0 * (i / 15);
        const std::uint64_t a = field.vertex({x, y, offset(random)});
        const std::uint64_t b = field.vertex({x + 2, y, offset(random)});
        const std::uint64_t c = field.vertex({x, y + 2, offset(random)});
        const std::uint64_t d = field.vertex({x + 2, y + 2, 0.0});
        field.surface(QString("t%1").arg(i), {}, {{a, b, c}, {b, d, c}});
        field.flatTriangle(QString("twin%1").arg(i), {}, x, y, 5.0);
        field.flatTriangle(QString("twin%1").arg(i), {}, x, y, 5.0);
    }
    models.push_back(field.placed());

    for (const auto& model : models) {
        const CityQueryIndex index = Vantrel3D::cityQueryIndex(*model, {});
        std::vector<Triangle> triangles;
        std::vector<std::uint64_t> owner;
        std::map<std::uint64_t, std::vector<Triangle>> bySurface;
        for (const std::uint64_t s : index.surfaces) {
            const Vantrel3D::CityJsonQuerySurface query = Vantrel3D::cityJsonQuerySurface(*model, s, {});
            for (const auto& t : query.geometry.triangles) {
                const auto p = [&](std::uint64_t k) {
                    const Vec3d& v = query.geometry.positions[k];
                    return Kernel::Point_3(v.x, v.y, v.z);
                };
                triangles.emplace_back(p(t[0]), p(t[1]), p(t[2]));
                owner.push_back(s);
                bySurface[s].push_back(triangles.back());
            }
        }
        Tree tree(triangles.begin(), triangles.end());
        tree.accelerate_distance_queries();

        std::uniform_real_distribution<double> coordinate(-20.0, 50.0);
        std::uniform_real_distribution<double> height(-5.0, 15.0);
        for (int q = 0; q < 1000; ++q) {
            const Vec3d point{coordinate(random), coordinate(random), height(random)};
            const Kernel::Point_3 p(point.x, point.y, point.z);
            const auto [closest, primitive] = tree.closest_point_and_primitive(p);
            const double expected = std::sqrt(CGAL::squared_distance(p, closest));
            const std::uint64_t cgalSurface = owner[static_cast<std::size_t>(primitive - triangles.cbegin())];

            const auto nearest = Vantrel3D::nearestCitySurface(index, point, {});
            ASSERT_TRUE(nearest);
            ASSERT_NEAR(nearest->distance, expected, 1e-9);
            if (nearest->surface != cgalSurface) {
                // Only a tie may pick another surface, and then the lower one.
                double other = std::numeric_limits<double>::infinity();
                for (const Triangle& t : bySurface.at(nearest->surface))
                    other = std::min(other, std::sqrt(CGAL::squared_distance(p, t)));
                EXPECT_NEAR(other, expected, 1e-9);
                EXPECT_LT(nearest->surface, cgalSurface);
            }
            // No surface below the answer is nearer.
            for (const auto& [surface, list] : bySurface) {
                if (surface >= nearest->surface)
                    break;
                double d = std::numeric_limits<double>::infinity();
                for (const Triangle& t : list)
                    d = std::min(d, std::sqrt(CGAL::squared_distance(p, t)));
                EXPECT_GT(d, nearest->distance - 1e-9);
            }
        }
    }
}

TEST(CityQueryIndex, CancelStopsEveryFunction)
{
    const auto model = cityIndexTwoBuildings();
    const CityQueryIndex index = Vantrel3D::cityQueryIndex(*model, {});
    const Vec3d centre{-8, -2, 2.5};
    struct Stop {};
    const struct {
        const char* name;
        std::function<void(const std::function<void()>&)> call;
    } rows[] = {
        {"query surface", [&](const auto& cancel) { Vantrel3D::cityJsonQuerySurface(*model, 0, cancel); }},
        {"index", [&](const auto& cancel) { Vantrel3D::cityQueryIndex(*model, cancel); }},
        {"surfaces", [&](const auto& cancel) { Vantrel3D::citySurfacesInSphere(index, centre, 100.0, cancel); }},
        {"surfaces of the model",
            [&](const auto& cancel) { Vantrel3D::citySurfacesInSphere(*model, centre, 100.0, cancel); }},
        {"objects", [&](const auto& cancel) { Vantrel3D::cityObjectsInSphere(index, centre, 100.0, cancel); }},
        {"families",
            [&](const auto& cancel) { Vantrel3D::cityBuildingFamiliesInSphere(index, centre, 100.0, cancel); }},
        {"nearest", [&](const auto& cancel) { Vantrel3D::nearestCitySurface(index, centre, cancel); }},
        {"nearest of the model", [&](const auto& cancel) { Vantrel3D::nearestCitySurface(*model, centre, cancel); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int calls = 0;
        row.call([&calls] { ++calls; });
        ASSERT_GT(calls, 0);
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(n);
            int seen = 0;
            EXPECT_THROW(row.call([&seen, n] {
                if (++seen == n)
                    throw Stop {};
            }),
                Stop);
            EXPECT_EQ(seen, n) << "stops at the throwing checkpoint";
        }
    }
    EXPECT_EQ(Vantrel3D::cityQueryIndex(*model, {}).surfaces, index.surfaces) << "the model is unchanged";
}

TEST(CityQueryIndex, SortPollsEvery256Comparisons)
{
    // 600 surfaces in the sphere: the sort compares far more than 256 times.
    CityQueryModel model;
    for (int i = 0; i < 600; ++i)
        model.flatTriangle(QString("o%1").arg(i), {}, 2.0 * (i % 30), 2.0 * (i / 30), 0.0);
    const CityQueryIndex index = Vantrel3D::cityQueryIndex(*model.placed(), {});
    int withSort = 0;
    const auto hits = Vantrel3D::citySurfacesInSphere(index, {30, 20, 5}, 1000.0, [&withSort] { ++withSort; });
    ASSERT_EQ(hits.size(), 600u);
    int withoutSort = 0;
    (void)index.index.intersectingSphere({30, 20, 5}, 1000.0, [&withoutSort] { ++withoutSort; });
    // One call per hit, and at least two from the sort's shared counter.
    EXPECT_GE(withSort - withoutSort - 600, 2);
    for (std::size_t i = 1; i < hits.size(); ++i) {
        EXPECT_TRUE(hits[i - 1].distance < hits[i].distance
            || (hits[i - 1].distance == hits[i].distance && hits[i - 1].surface < hits[i].surface));
    }
}
