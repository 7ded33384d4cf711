#include "viewer3d/tiles/TileLodSelection.h"

#include "tests/viewer3d/NotCancelled.h"
#include "TileLodTestNodes.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

using Vantrel3DTest::notCancelled;

std::string failure(const TileLodIndex& index, const TileLodCamera& cam, std::uint64_t budget)
{
    try {
        (void)selectTileLod(index, cam, notCancelled, budget);
        return {};
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

using Tiles = std::vector<std::uint64_t>;

} // namespace

TEST(TileLodSelectionTest, RefusesBadBudgetsAndCameras)
{
    TileLodIndex index{{Vantrel3DTest::tileLodNode({0, 0, -100}, 1, 0, false, true)}};
    EXPECT_EQ(failure(index, Vantrel3DTest::tileLodTestCamera(), 0), "Invalid LOD index/budget");
    EXPECT_EQ(failure(index, Vantrel3DTest::tileLodTestCamera(), 257), "Invalid LOD index/budget");
    EXPECT_EQ(failure(index, Vantrel3DTest::tileLodTestCamera(), 256), "");
    EXPECT_EQ(failure(TileLodIndex{}, Vantrel3DTest::tileLodTestCamera(), 1), "Invalid LOD index/budget");

    struct Case {
        const char* name;
        std::function<void(TileLodCamera&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"nan eye", [](TileLodCamera& c) { c.eye.x = NAN; }, "Non-finite camera"},
        {"infinite far", [](TileLodCamera& c) { c.farDistance = INFINITY; }, "Non-finite camera"},
        {"179 degrees", [](TileLodCamera& c) { c.verticalFovDegrees = 179.0; }, "Invalid camera projection"},
        {"178.9 degrees", [](TileLodCamera& c) { c.verticalFovDegrees = 178.9; }, ""},
        {"far before near", [](TileLodCamera& c) { c.farDistance = 1.0; }, "Invalid camera projection"},
        {"zero height", [](TileLodCamera& c) { c.viewportHeight = 0; }, "Invalid camera projection"},
        {"zero error", [](TileLodCamera& c) { c.maximumScreenSpaceError = 0; }, "Invalid camera projection"},
        {"up = forward", [](TileLodCamera& c) { c.up = c.forward; }, "Invalid camera basis"},
        {"tiny forward", [](TileLodCamera& c) { c.forward = {0, 0, 1e-13}; }, "Invalid camera basis"},
        {"aspect overflow", [](TileLodCamera& c) { c.aspect = 1e308; c.verticalFovDegrees = 170; }, "Projection overflow"},
        {"request nan", [](TileLodCamera& c) { c.requestPosition = Vec3d{NAN, 0, 0}; }, "Non-finite request camera"},
    };
    for (const Case& c : cases) {
        TileLodCamera cam = Vantrel3DTest::tileLodTestCamera();
        c.edit(cam);
        EXPECT_EQ(failure(index, cam, 4), c.message) << c.name;
    }
}

TEST(TileLodSelectionTest, CoarseRootStandsAlone)
{
    const TileLodIndex index{{Vantrel3DTest::tileLodNode({0, 0, -100}, 10, 0.1, false, true, {1}), Vantrel3DTest::tileLodNode({0, 0, -100}, 5, 0, false, true)}};
    const TileLodSelection s = selectTileLod(index, Vantrel3DTest::tileLodTestCamera(), notCancelled, 8);
    EXPECT_EQ(s.tiles, Tiles{0});
    EXPECT_EQ(s.visited, 1u);
    EXPECT_FALSE(s.budgetExhausted);
}

TEST(TileLodSelectionTest, ChildrenNearestTheViewDirectionFirst)
{
    const TileLodIndex index{{Vantrel3DTest::tileLodNode({0, 0, -100}, 50, 100, false, false, {1, 2}), Vantrel3DTest::tileLodNode({-20, 0, -100}, 1, 0, false, true),
                              Vantrel3DTest::tileLodNode({5, 0, -100}, 1, 0, false, true)}};
    EXPECT_EQ(selectTileLod(index, Vantrel3DTest::tileLodTestCamera(), notCancelled, 8).tiles, (Tiles{2, 1}));
    // Mirror images have equal keys and keep the tile order.
    const TileLodIndex mirrored{{Vantrel3DTest::tileLodNode({0, 0, -100}, 50, 100, false, false, {1, 2}), Vantrel3DTest::tileLodNode({5, 0, -100}, 1, 0, false, true),
                                 Vantrel3DTest::tileLodNode({-5, 0, -100}, 1, 0, false, true)}};
    EXPECT_EQ(selectTileLod(mirrored, Vantrel3DTest::tileLodTestCamera(), notCancelled, 8).tiles, (Tiles{1, 2}));
}

TEST(TileLodSelectionTest, BudgetWithAdditiveAndReplacementRoots)
{
    const TileLodIndex additive{{Vantrel3DTest::tileLodNode({0, 0, -100}, 50, 100, true, true, {1, 2}), Vantrel3DTest::tileLodNode({1, 0, -100}, 1, 0, false, true),
                                 Vantrel3DTest::tileLodNode({-3, 0, -100}, 1, 0, false, true)}};
    const TileLodSelection a = selectTileLod(additive, Vantrel3DTest::tileLodTestCamera(), notCancelled, 2);
    EXPECT_EQ(a.tiles, (Tiles{0, 1}));
    EXPECT_TRUE(a.budgetExhausted);

    const TileLodIndex replace{{Vantrel3DTest::tileLodNode({0, 0, -100}, 50, 100, false, true, {1, 2, 3}), Vantrel3DTest::tileLodNode({1, 0, -100}, 1, 0, false, true),
                                Vantrel3DTest::tileLodNode({2, 0, -100}, 1, 0, false, true), Vantrel3DTest::tileLodNode({3, 0, -100}, 1, 0, false, true)}};
    const TileLodSelection r = selectTileLod(replace, Vantrel3DTest::tileLodTestCamera(), notCancelled, 2);
    EXPECT_EQ(r.tiles, Tiles{0});
    EXPECT_TRUE(r.budgetExhausted);
    EXPECT_EQ(selectTileLod(replace, Vantrel3DTest::tileLodTestCamera(), notCancelled, 3).tiles, (Tiles{1, 2, 3}));
}

TEST(TileLodSelectionTest, FrustumCulling)
{
    struct Case {
        const char* name;
        Vec3d centre;
        double radius;
        bool selected;
    };
    const Case cases[] = {
        {"behind", {0, 0, 100}, 1, false},
        {"beyond far", {0, 0, -1002}, 1, false},
        {"touching far", {0, 0, -1001}, 1, true},
        {"touching near", {0, 0, -0.5}, 0.5, true},
        {"left of view", {-200, 0, -100}, 1, false},
        {"above view", {0, 200, -100}, 1, false},
    };
    for (const Case& c : cases) {
        // A culled parent hides a child that would itself be in view.
        const TileLodIndex index{{Vantrel3DTest::tileLodNode(c.centre, c.radius, 100, false, true, {1}), Vantrel3DTest::tileLodNode({0, 0, -100}, 1, 0, false, true)}};
        const TileLodSelection s = selectTileLod(index, Vantrel3DTest::tileLodTestCamera(), notCancelled, 8);
        EXPECT_EQ(!s.tiles.empty(), c.selected) << c.name;
        if (!c.selected) {
            EXPECT_EQ(s.visited, 1u) << c.name;
        }
    }
}

TEST(TileLodSelectionTest, RequestVolumesAndEyeInsideSphere)
{
    TileLodNode gated = Vantrel3DTest::tileLodNode({0, 0, -100}, 1, 0, false, true);
    gated.requestVolume = TileRequestVolume{TileVolumeSphere, {0, 0, -100, 5}, tileIdentityMatrix()};
    const TileLodIndex index{{gated}};
    EXPECT_TRUE(selectTileLod(index, Vantrel3DTest::tileLodTestCamera(), notCancelled, 8).tiles.empty());
    TileLodCamera inside = Vantrel3DTest::tileLodTestCamera();
    inside.requestPosition = Vec3d{0, 0, -98};
    EXPECT_EQ(selectTileLod(index, inside, notCancelled, 8).tiles, Tiles{0});
    inside.requestPosition.reset();
    // Without a request position the eye is tested.
    inside.eye = {0, 0, -96};
    inside.nearDistance = 0.5;
    EXPECT_EQ(selectTileLod(index, inside, notCancelled, 8).tiles, Tiles{0});

    // An eye inside the sphere uses the 1e-6 floor: refined unless the error is 0.
    const TileLodIndex around{{Vantrel3DTest::tileLodNode({0, 0, -5}, 10, 1e-3, false, true, {1}), Vantrel3DTest::tileLodNode({0, 0, -5}, 1, 0, false, true)}};
    EXPECT_EQ(selectTileLod(around, Vantrel3DTest::tileLodTestCamera(), notCancelled, 8).tiles, Tiles{1});
    const TileLodIndex exact{{Vantrel3DTest::tileLodNode({0, 0, -5}, 10, 0, false, true, {1}), Vantrel3DTest::tileLodNode({0, 0, -5}, 1, 0, false, true)}};
    EXPECT_EQ(selectTileLod(exact, Vantrel3DTest::tileLodTestCamera(), notCancelled, 8).tiles, Tiles{0});
}

TEST(TileLodSelectionTest, BrokenIndexesAndCancellation)
{
    const TileLodIndex backwards{{Vantrel3DTest::tileLodNode({0, 0, -100}, 50, 100, false, false, {1}), Vantrel3DTest::tileLodNode({0, 0, -100}, 50, 100, false, false, {0})}};
    EXPECT_EQ(failure(backwards, Vantrel3DTest::tileLodTestCamera(), 8), "Invalid LOD child order");
    const TileLodIndex outOfRange{{Vantrel3DTest::tileLodNode({0, 0, -100}, 50, 100, false, false, {5})}};
    EXPECT_EQ(failure(outOfRange, Vantrel3DTest::tileLodTestCamera(), 8), "Invalid LOD child order");
    const TileLodIndex badNode{{Vantrel3DTest::tileLodNode({0, 0, -100}, -1, 0, false, true)}};
    EXPECT_EQ(failure(badNode, Vantrel3DTest::tileLodTestCamera(), 8), "Invalid LOD node");
    std::atomic<bool> cancel{true};
    const TileLodIndex one{{Vantrel3DTest::tileLodNode({0, 0, -100}, 1, 0, false, true)}};
    EXPECT_THROW((void)selectTileLod(one, Vantrel3DTest::tileLodTestCamera(), cancel, 8), std::runtime_error);
}

TEST(TileLodSelectionTest, RandomTreesAgreeWithTheRules)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-300, 300);
    const TileLodCamera cam = Vantrel3DTest::tileLodTestCamera();
    const double k = cam.viewportHeight / (2 * std::tan(cam.verticalFovDegrees * M_PI / 360));
    for (int trial = 0; trial < 200; ++trial) {
        TileLodIndex index;
        std::vector<int> parent{-1};
        index.nodes.push_back(Vantrel3DTest::tileLodNode({0, 0, -200}, 400, 1000, random() % 2 == 0, random() % 4 != 0));
        const int count = 2 + int(random() % 30);
        for (int i = 1; i < count; ++i) {
            const int p = int(random() % i);
            parent.push_back(p);
            index.nodes[p].children.push_back(i);
            index.nodes.push_back(Vantrel3DTest::tileLodNode({coordinate(random), coordinate(random), coordinate(random) - 300},
                                       1 + random() % 60, double(random() % 8), random() % 2 == 0, random() % 4 != 0));
        }
        const TileLodSelection s = selectTileLod(index, cam, notCancelled, 256);
        ASSERT_FALSE(s.budgetExhausted);
        std::vector<bool> chosen(index.nodes.size(), false);
        for (const std::uint64_t t : s.tiles)
            chosen[t] = true;
        auto inView = [&](const TileLodNode& n) {
            const Vec3d d{n.centre.x, n.centre.y, n.centre.z};
            const double along = -d.z;
            const double t = std::tan(M_PI / 6);
            const double side = 1 / std::sqrt(1 + t * t);
            return along - cam.nearDistance >= -n.radius && cam.farDistance - along >= -n.radius
                && (d.x + t * along) * side >= -n.radius && (t * along - d.x) * side >= -n.radius
                && (d.y + t * along) * side >= -n.radius && (t * along - d.y) * side >= -n.radius;
        };
        for (const std::uint64_t t : s.tiles) {
            const TileLodNode& n = index.nodes[t];
            EXPECT_TRUE(n.hasContent);
            for (int a = int(t); a != -1; a = parent[a])
                EXPECT_TRUE(inView(index.nodes[a])) << "trial " << trial;
            const double distance = std::hypot(n.centre.x, n.centre.y, n.centre.z);
            const bool fineEnough = k * n.error / std::max(distance - n.radius, 1e-6) <= cam.maximumScreenSpaceError;
            EXPECT_TRUE(n.children.empty() || fineEnough || n.additive) << "trial " << trial;
            for (int a = parent[t]; a != -1; a = parent[a])
                EXPECT_FALSE(chosen[a] && !index.nodes[a].additive) << "trial " << trial;
        }
    }
}
