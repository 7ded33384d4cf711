#include "viewer3d/scene/FeatureSelection.h"

#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

using Vantrel3D::Feature;
using Vantrel3D::FeatureDrawRange;
using Vantrel3D::Layer;
using Vantrel3D::Scene;

namespace {

Layer featureSelectionLayer(const QString& id, const QStringList& featureIds)
{
    Layer layer;
    layer.id = id;
    for (const QString& featureId : featureIds) {
        Feature feature;
        feature.id = featureId;
        layer.features.push_back(feature);
    }
    return layer;
}

// Roads with three features, buildings with two.
Scene featureSelectionScene()
{
    Scene scene;
    scene.layers.push_back(featureSelectionLayer("roads", {"roads/fid/1", "roads/fid/2", "roads/fid/3"}));
    scene.layers.push_back(featureSelectionLayer("buildings", {"buildings/fid/1", "buildings/fid/2"}));
    return scene;
}

std::vector<FeatureDrawRange> featureSelectionRanges(const std::vector<std::pair<QString, QString>>& names)
{
    std::vector<FeatureDrawRange> ranges;
    std::uint64_t first = 0;
    for (const auto& [layer, featureId] : names) {
        ranges.push_back({layer, featureId, first, 6});
        first += 6;
    }
    return ranges;
}

// Records the indices the predicate is asked about; refuses those in `refuse`.
struct FeatureSelectionProbe {
    std::vector<std::size_t> calls;
    std::set<std::size_t> refuse;

    std::function<bool(std::size_t)> predicate()
    {
        return [this](std::size_t index) {
            calls.push_back(index);
            return refuse.count(index) == 0;
        };
    }
};

} // namespace

TEST(FeatureSelection, FindLayerTakesTheFirstExactMatch)
{
    Scene scene = featureSelectionScene();
    scene.layers.push_back(featureSelectionLayer("roads", {"roads/fid/9"}));
    ASSERT_NE(Vantrel3D::findLayer(scene, "roads"), nullptr);
    EXPECT_EQ(Vantrel3D::findLayer(scene, "roads"), &scene.layers[0]);
    EXPECT_EQ(Vantrel3D::findLayer(scene, "buildings"), &scene.layers[1]);
    EXPECT_EQ(Vantrel3D::findLayer(scene, "Roads"), nullptr);
    EXPECT_EQ(Vantrel3D::findLayer(scene, "roads "), nullptr);
    EXPECT_EQ(Vantrel3D::findLayer(scene, ""), nullptr);
    EXPECT_EQ(Vantrel3D::findLayer(Scene{}, "roads"), nullptr);
}

TEST(FeatureSelection, SelectionTable)
{
    // 0..5: roads 1, 2, 3, buildings 1, a range of a removed layer, roads 2 again.
    const std::vector<FeatureDrawRange> ranges = featureSelectionRanges({
        {"roads", "roads/fid/1"},
        {"roads", "roads/fid/2"},
        {"roads", "roads/fid/3"},
        {"buildings", "buildings/fid/1"},
        {"trees", "trees/fid/1"},
        {"roads", "roads/fid/2"},
        {"roads", "ROADS/fid/1"},
        {"buildings", "buildings/fid/7"},
    });
    const Scene scene = featureSelectionScene();
    using Selection = std::optional<std::set<std::size_t>>;

    const struct {
        const char* what;
        std::vector<std::size_t> picked;
        std::set<std::size_t> refuse;
        Selection expected;
        std::vector<std::size_t> calls;
    } rows[] = {
        {"empty pick", {}, {}, std::set<std::size_t>{}, {}},
        {"one valid index", {3}, {}, std::set<std::size_t>{3}, {3}},
        {"index equal to the range count", {8}, {}, std::nullopt, {}},
        {"far index among valid ones", {0, 1000}, {}, std::nullopt, {0}},
        {"single pick refused", {0}, {0}, std::nullopt, {0}},
        {"single pick of a removed layer", {4}, {}, std::nullopt, {4}},
        {"two valid and a removed layer", {1, 5, 4}, {}, std::nullopt, {1, 5, 4}},
        {"feature id differing by case", {6}, {}, std::nullopt, {6}},
        {"feature id differing by case, multi", {0, 6}, {}, std::nullopt, {0, 6}},
        {"missing feature of a known layer", {3, 7}, {}, std::nullopt, {3, 7}},
        {"repeats select once", {5, 5, 2}, {}, std::set<std::size_t>{2, 5}, {5, 5, 2}},
        {"predicate refuses the second", {0, 2, 3}, {2}, std::nullopt, {0, 2}},
        {"two ranges of one feature", {1, 5}, {}, std::set<std::size_t>{1, 5}, {1, 5}},
        {"two layers", {3, 0, 2}, {}, std::set<std::size_t>{0, 2, 3}, {3, 0, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FeatureSelectionProbe probe;
        probe.refuse = row.refuse;
        const Selection selection = Vantrel3D::prepareFeatureSelection(scene, ranges, row.picked, probe.predicate());
        EXPECT_EQ(selection, row.expected);
        EXPECT_EQ(probe.calls, row.calls);
    }
}

TEST(FeatureSelection, OnlyTheFirstOfTwoLayersWithOneIdIsSearched)
{
    Scene scene = featureSelectionScene();
    scene.layers.push_back(featureSelectionLayer("roads", {"roads/fid/9"}));
    const std::vector<FeatureDrawRange> ranges = featureSelectionRanges({
        {"roads", "roads/fid/1"},
        {"roads", "roads/fid/9"},
    });
    const auto always = [](std::size_t) { return true; };
    EXPECT_EQ(Vantrel3D::prepareFeatureSelection(scene, ranges, {1}, always), std::nullopt);
    EXPECT_EQ(Vantrel3D::prepareFeatureSelection(scene, ranges, {0, 1}, always), std::nullopt);
    EXPECT_EQ(Vantrel3D::prepareFeatureSelection(scene, ranges, {0}, always), std::set<std::size_t>{0});
}

TEST(FeatureSelection, EmptyPredicate)
{
    const Scene scene = featureSelectionScene();
    const std::vector<FeatureDrawRange> ranges = featureSelectionRanges({{"roads", "roads/fid/1"}});
    const std::function<bool(std::size_t)> none;
    EXPECT_THROW(Vantrel3D::prepareFeatureSelection(scene, ranges, {0}, none), std::bad_function_call);
    EXPECT_THROW(Vantrel3D::prepareFeatureSelection(scene, ranges, {0, 0}, none), std::bad_function_call);
    // Never called for an empty pick or an index out of range.
    EXPECT_EQ(Vantrel3D::prepareFeatureSelection(scene, ranges, {}, none), std::set<std::size_t>{});
    EXPECT_EQ(Vantrel3D::prepareFeatureSelection(scene, ranges, {1}, none), std::nullopt);
}
