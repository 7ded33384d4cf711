#include "tests/viewer3d/analyses/CityQueryFixtures.h"
#include "tests/viewer3d/city/CityPlacementFixtures.h"
#include "support/viewer3d/interop/SceneQueryTestMesh.h"
#include "viewer3d/analyses/CityQueryIndex.h"
#include "viewer3d/interop/CommonSurfaceQueries.h"
#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/models/PlacedModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::CityQueryIndex;
using Vantrel3D::CommonCityGrouping;
using Vantrel3D::CommonCitySurfaceHit;
using Vantrel3D::CommonSphereElement;
using Vantrel3D::SceneGeometry3DIndex;
using Vantrel3D::SceneReference;
using Vantrel3D::SceneSphereFeature3D;
using Vantrel3D::Vec3d;
using Vantrel3D::Testing::SceneQueryTestPart;

constexpr double commonNaN = std::numeric_limits<double>::quiet_NaN();

std::string commonMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "done";
}

SceneGeometry3DIndex commonSceneIndex(const std::shared_ptr<const SceneReference>& reference,
                                      const std::vector<SceneQueryTestPart>& parts)
{
    return Vantrel3D::SceneGeometry3DIndexTestAccess::build(
        Vantrel3D::Testing::sceneQueryTestMesh(reference, parts), {}, {});
}

// A road east of the city and a building north-west of it.
std::vector<SceneQueryTestPart> commonSceneParts()
{
    using Vantrel3D::Testing::sceneQueryTriangle;
    return {{QStringLiteral("road"), false, {sceneQueryTriangle({20.0, 0.0, 0.0}), sceneQueryTriangle({32.0, 0.0, 0.0})}},
            {QStringLiteral("hall"), true, {sceneQueryTriangle({-30.0, 20.0, 4.0}, 6.0)}}};
}

// The two-building city placed on `reference`.
CityQueryIndex commonCityIndex(const std::shared_ptr<const SceneReference>& reference)
{
    Vantrel3DTest::TwoBuildings city;
    const auto placed = Vantrel3D::placeCityJson(city.document, city.sourcePath, reference,
                                                 Vantrel3DTest::lod2Settings(), {}, nullptr);
    return Vantrel3D::cityQueryIndex(*placed, {});
}

double commonDistance(const std::optional<Vantrel3D::CommonNearestElement>& element)
{
    return element->index() == 0 ? std::get<0>(*element).distance : std::get<1>(*element).hit.distance;
}

TEST(CommonSurfaceQueries, WithoutIndicesStillChecksTheArguments)
{
    EXPECT_TRUE(Vantrel3D::commonSurfacesInSphereEnu(nullptr, nullptr, {1, 2, 3}, 5.0, {}, CommonCityGrouping::Surfaces)
                    .empty());
    EXPECT_FALSE(Vantrel3D::nearestCommonSurfaceEnu(nullptr, nullptr, {1, 2, 3}, {}));
    EXPECT_NO_THROW(Vantrel3D::validateCommonSurfaceReferences(nullptr, nullptr));

    struct Case {
        Vec3d centre;
        double radius;
        const char* message;
    };
    const Case cases[] = {
        {{commonNaN, 0, 0}, 1.0, "Non-finite distance coordinate"},
        {{0, std::numeric_limits<double>::infinity(), 0}, 1.0, "Non-finite distance coordinate"},
        {{0, 0, 0}, -1.0, "Common radius must be finite and nonnegative"},
        {{0, 0, 0}, commonNaN, "Common radius must be finite and nonnegative"},
        {{0, 0, 0}, std::numeric_limits<double>::infinity(), "Common radius must be finite and nonnegative"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(commonMessage([&] {
                      Vantrel3D::commonSurfacesInSphereEnu(nullptr, nullptr, row.centre, row.radius, {},
                                                           CommonCityGrouping::Surfaces);
                  }),
                  row.message);
    }
    EXPECT_EQ(commonMessage([] { Vantrel3D::nearestCommonSurfaceEnu(nullptr, nullptr, {0, 0, commonNaN}, {}); }),
              "Non-finite distance coordinate");
    // Zero radius is a valid sphere.
    EXPECT_TRUE(Vantrel3D::commonSurfacesInSphereEnu(nullptr, nullptr, {0, 0, 0}, 0.0, {}, CommonCityGrouping::Surfaces)
                    .empty());
}

TEST(CommonSurfaceQueries, ReferencesAreComparedByIdentity)
{
    const auto reference = Vantrel3DTest::sceneReference();
    const auto twin = Vantrel3DTest::sceneReference();
    const SceneGeometry3DIndex scene = commonSceneIndex(reference, commonSceneParts());
    const CityQueryIndex sameCity = commonCityIndex(reference);
    const CityQueryIndex twinCity = commonCityIndex(twin);
    ASSERT_EQ(sameCity.reference, reference);

    EXPECT_NO_THROW(Vantrel3D::validateCommonSurfaceReferences(&scene, &sameCity));
    const char* different = "Common query indices use different scene references";
    EXPECT_EQ(commonMessage([&] { Vantrel3D::validateCommonSurfaceReferences(&scene, &twinCity); }), different);
    EXPECT_EQ(commonMessage([&] {
                  Vantrel3D::commonSurfacesInSphereEnu(&scene, &twinCity, {0, 0, 0}, 5.0, {},
                                                       CommonCityGrouping::Surfaces);
              }),
              different);
    EXPECT_EQ(commonMessage([&] { Vantrel3D::nearestCommonSurfaceEnu(&scene, &twinCity, {0, 0, 0}, {}); }), different);

    // A city index without a reference fails alone too; the centre is checked
    // first and the radius last.
    CityQueryIndex unbound = commonCityIndex(reference);
    unbound.reference.reset();
    const char* unboundMessage = "Common query requires reference-bound indices";
    EXPECT_EQ(commonMessage([&] { Vantrel3D::validateCommonSurfaceReferences(nullptr, &unbound); }), unboundMessage);
    EXPECT_EQ(commonMessage([&] {
                  Vantrel3D::commonSurfacesInSphereEnu(nullptr, &unbound, {0, 0, 0}, -1.0, {},
                                                       CommonCityGrouping::Surfaces);
              }),
              unboundMessage);
    EXPECT_EQ(commonMessage([&] {
                  Vantrel3D::commonSurfacesInSphereEnu(nullptr, &unbound, {commonNaN, 0, 0}, 1.0, {},
                                                       CommonCityGrouping::Surfaces);
              }),
              "Non-finite distance coordinate");
    EXPECT_EQ(commonMessage([&] { Vantrel3D::nearestCommonSurfaceEnu(nullptr, &unbound, {0, 0, 0}, {}); }),
              unboundMessage);
    EXPECT_EQ(commonMessage([&] {
                  Vantrel3D::commonSurfacesInSphereEnu(&scene, &twinCity, {0, 0, 0}, -1.0, {},
                                                       CommonCityGrouping::Surfaces);
              }),
              different);
}

TEST(CommonSurfaceQueries, SceneItemsWinTiesWithCitySurfaces)
{
    const auto reference = Vantrel3DTest::sceneReference();
    // A city surface 2 m above the centre, a road 2 m below it.
    Vantrel3DTest::CityQueryModel model;
    model.flatTriangle("roof", {"B9"}, 0, 0, 2);
    auto placed = std::make_shared<Vantrel3D::PlacedModel>(*model.placed());
    placed->reference = reference;
    const CityQueryIndex city = Vantrel3D::cityQueryIndex(*placed, {});
    const SceneGeometry3DIndex scene = commonSceneIndex(
        reference, {{QStringLiteral("road"), false, {Vantrel3D::Testing::sceneQueryTriangle({0.0, 0.0, -2.0}, 1.0)}}});
    const Vec3d centre{0.25, 0.25, 0.0};

    const std::vector<CommonSphereElement> list = Vantrel3D::commonSurfacesInSphereEnu(
        &scene, &city, centre, 3.0, {}, CommonCityGrouping::Surfaces);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index(), 0u);
    EXPECT_EQ(list[1].index(), 1u);
    EXPECT_EQ(Vantrel3D::commonSphereDistance(list[0]), 2.0);
    EXPECT_EQ(Vantrel3D::commonSphereDistance(list[1]), 2.0);
    EXPECT_EQ(std::get<1>(list[1]).objectId, QStringLiteral("roof"));
    EXPECT_EQ(std::get<1>(list[1]).sourceFile, QStringLiteral("/data/city.json"));

    const auto nearest = Vantrel3D::nearestCommonSurfaceEnu(&scene, &city, centre, {});
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->index(), 0u);
    EXPECT_EQ(std::get<0>(*nearest).featureId, QStringLiteral("road"));

    // Strictly nearer city surfaces win.
    const auto above = Vantrel3D::nearestCommonSurfaceEnu(&scene, &city, {0.25, 0.25, 0.5}, {});
    ASSERT_TRUE(above);
    EXPECT_EQ(above->index(), 1u);
    EXPECT_EQ(commonDistance(above), 1.5);
    // Either index alone.
    EXPECT_EQ(Vantrel3D::nearestCommonSurfaceEnu(nullptr, &city, centre, {})->index(), 1u);
    EXPECT_EQ(Vantrel3D::nearestCommonSurfaceEnu(&scene, nullptr, centre, {})->index(), 0u);
}

TEST(CommonSurfaceQueries, GroupingChoosesTheCityQuery)
{
    const auto reference = Vantrel3DTest::sceneReference();
    const CityQueryIndex city = commonCityIndex(reference);
    const Vec3d centre{0.0, 0.0, 3.0};
    constexpr double radius = 40.0;

    struct Case {
        int grouping;
        std::vector<Vantrel3D::NearestCitySurface> expected;
    };
    const Case cases[] = {
        {0, Vantrel3D::citySurfacesInSphere(city, centre, radius, {})},
        {1, Vantrel3D::cityObjectsInSphere(city, centre, radius, {})},
        {2, Vantrel3D::cityBuildingFamiliesInSphere(city, centre, radius, {})},
        {7, Vantrel3D::citySurfacesInSphere(city, centre, radius, {})},
        {-1, Vantrel3D::citySurfacesInSphere(city, centre, radius, {})},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.grouping);
        const std::vector<CommonSphereElement> list = Vantrel3D::commonSurfacesInSphereEnu(
            nullptr, &city, centre, radius, {}, static_cast<CommonCityGrouping>(row.grouping));
        ASSERT_EQ(list.size(), row.expected.size());
        ASSERT_FALSE(list.empty());
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i].index(), 1u);
            const CommonCitySurfaceHit& hit = std::get<1>(list[i]);
            EXPECT_EQ(hit.hit.surface, row.expected[i].surface);
            EXPECT_EQ(hit.hit.distance, row.expected[i].distance);
            EXPECT_EQ(hit.objectId, city.objectIds.at(hit.hit.surface));
            EXPECT_EQ(hit.sourceFile, city.sourceFile);
            const auto identity = city.sourceIdentities.find(hit.hit.surface);
            EXPECT_EQ(hit.sourceIdentity,
                      identity == city.sourceIdentities.end() ? QJsonObject() : identity->second);
            if (row.grouping == 1) {
                EXPECT_EQ(hit.hit.groupId, hit.objectId);
            } else if (row.grouping == 2) {
                EXPECT_EQ(hit.hit.groupId, row.expected[i].groupId);
                EXPECT_FALSE(hit.hit.groupId.isEmpty());
                EXPECT_EQ(hit.hit.buildingGroup, row.expected[i].buildingGroup);
            } else {
                EXPECT_TRUE(hit.hit.groupId.isEmpty());
                EXPECT_FALSE(hit.hit.buildingGroup);
            }
        }
    }

    // A surface the index does not hold cannot be enriched.
    Vantrel3D::NearestCitySurface stranger;
    stranger.surface = 1000000;
    EXPECT_THROW(Vantrel3D::commonCityHit(city, stranger), std::out_of_range);
}

// The scene's features, then the city's hits, sorted stably by distance.
std::vector<CommonSphereElement> commonExpectedList(const SceneGeometry3DIndex& scene, const CityQueryIndex& city,
                                                    Vec3d centre, double radius)
{
    std::vector<CommonSphereElement> expected;
    for (const SceneSphereFeature3D& feature : scene.sphereFeaturesEnu(centre, radius, {}))
        expected.emplace_back(std::in_place_index<0>, feature);
    for (const Vantrel3D::NearestCitySurface& hit : Vantrel3D::citySurfacesInSphere(city, centre, radius, {}))
        expected.emplace_back(std::in_place_index<1>, Vantrel3D::commonCityHit(city, hit));
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return Vantrel3D::commonSphereDistance(a) < Vantrel3D::commonSphereDistance(b);
    });
    return expected;
}

std::vector<SceneQueryTestPart> commonRandomParts(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> place(-50.0, 50.0);
    std::uniform_real_distribution<double> size(1.0, 8.0);
    std::vector<SceneQueryTestPart> parts;
    for (int f = 0; f < 60; ++f) {
        SceneQueryTestPart part{QStringLiteral("f%1").arg(f % 45), f % 3 == 0, {}};
        for (int t = 0; t < 1 + f % 4; ++t)
            part.triangles.push_back(
                Vantrel3D::Testing::sceneQueryTriangle({place(random), place(random), place(random) / 10.0}, size(random)));
        parts.push_back(part);
    }
    return parts;
}

TEST(CommonSurfaceQueries, MergedSphereListEqualsTheSortedSeparateQueries)
{
    std::mt19937_64 random(161);
    const auto reference = Vantrel3DTest::sceneReference();
    const SceneGeometry3DIndex scene = commonSceneIndex(reference, commonRandomParts(random));
    const CityQueryIndex city = commonCityIndex(reference);
    std::uniform_real_distribution<double> xy(-45.0, 45.0);
    std::uniform_real_distribution<double> z(-5.0, 15.0);
    std::uniform_real_distribution<double> reach(0.0, 30.0);
    std::size_t mixed = 0;
    for (int q = 0; q < 1000; ++q) {
        const Vec3d centre{xy(random), xy(random), z(random)};
        const double radius = reach(random);
        const std::vector<CommonSphereElement> list = Vantrel3D::commonSurfacesInSphereEnu(
            &scene, &city, centre, radius, {}, CommonCityGrouping::Surfaces);
        const std::vector<CommonSphereElement> expected = commonExpectedList(scene, city, centre, radius);
        ASSERT_EQ(list.size(), expected.size()) << q;
        bool scenes = false;
        bool cities = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i].index(), expected[i].index()) << q << " " << i;
            EXPECT_EQ(Vantrel3D::commonSphereDistance(list[i]), Vantrel3D::commonSphereDistance(expected[i]));
            if (list[i].index() == 0) {
                scenes = true;
                EXPECT_EQ(std::get<0>(list[i]).featureId, std::get<0>(expected[i]).featureId);
                EXPECT_EQ(std::get<0>(list[i]).drawIndices, std::get<0>(expected[i]).drawIndices);
            } else {
                cities = true;
                EXPECT_EQ(std::get<1>(list[i]).hit.surface, std::get<1>(expected[i]).hit.surface);
            }
            if (i > 0)
                EXPECT_LE(Vantrel3D::commonSphereDistance(list[i - 1]), Vantrel3D::commonSphereDistance(list[i]));
        }
        mixed += scenes && cities ? 1 : 0;
    }
    // The spheres mix both kinds often enough for the merge to be tested.
    EXPECT_GT(mixed, 100u);
}

TEST(CommonSurfaceQueries, CancelStopsAtEveryCheckpoint)
{
    std::mt19937_64 random(1161);
    const auto reference = Vantrel3DTest::sceneReference();
    const SceneGeometry3DIndex scene = commonSceneIndex(reference, commonRandomParts(random));
    const CityQueryIndex city = commonCityIndex(reference);
    const Vec3d centre{0.0, 0.0, 2.0};

    const std::vector<std::pair<const char*, std::function<void(const std::function<void()>&)>>> calls{
        {"sphere",
         [&](const std::function<void()>& cancel) {
             Vantrel3D::commonSurfacesInSphereEnu(&scene, &city, centre, 60.0, cancel, CommonCityGrouping::Objects);
         }},
        {"nearest", [&](const std::function<void()>& cancel) {
             Vantrel3D::nearestCommonSurfaceEnu(&scene, &city, centre, cancel);
         }}};
    for (const auto& entry : calls) {
        const char* name = entry.first;
        const std::function<void(const std::function<void()>&)>& call = entry.second;
        int total = 0;
        call([&total] { ++total; });
        ASSERT_GT(total, 3) << name;
        for (int stopAt = 1; stopAt <= total; ++stopAt) {
            int seen = 0;
            const std::string message = commonMessage([&] {
                call([&seen, stopAt] {
                    if (++seen == stopAt)
                        throw std::runtime_error("cancelled");
                });
            });
            EXPECT_EQ(message, "cancelled") << name << " at call " << stopAt;
        }
    }
}

} // namespace
