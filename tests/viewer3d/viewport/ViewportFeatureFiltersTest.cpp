#include "tests/viewer3d/city/CityPlacementFixtures.h"
#include "viewer3d/city/CityJsonPlacement.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/scene/CategoryStyle.h"
#include "viewer3d/scene/Feature.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace Vantrel3D;

Feature featureFiltersFeature(const QString& id, const QString& kind, const QString& validTo = QString())
{
    Feature feature;
    feature.id = id;
    feature.attributes.insert(QStringLiteral("kind"), kind);
    if (!validTo.isEmpty())
        feature.attributes.insert(QStringLiteral("valid_to"), validTo);
    return feature;
}

// Roads r1..r4 (r4 listed twice: the later decides) and buildings b1, b2;
// one draw range per feature identity, roads first.
std::shared_ptr<Scene> featureFiltersScene()
{
    auto scene = std::make_shared<Scene>();
    Layer roads;
    roads.id = QStringLiteral("roads");
    roads.kind = 2;
    roads.features = {featureFiltersFeature("r1", "primary"), featureFiltersFeature("r2", "secondary", "2001-01-01"),
        featureFiltersFeature("r3", "primary road"), featureFiltersFeature("r4", "primary"),
        featureFiltersFeature("r4", "track")};
    Layer buildings;
    buildings.id = QStringLiteral("buildings");
    buildings.kind = 3;
    buildings.buildingLayer = 1;
    buildings.features = {featureFiltersFeature("b1", "house"), featureFiltersFeature("b2", "school")};
    scene->layers = {roads, buildings};
    return scene;
}

void installFeatureFiltersScene(VulkanViewport& viewport, std::shared_ptr<const Scene> scene)
{
    TerrainMesh& mesh = viewport.scene.mesh;
    mesh.scene = std::move(scene);
    mesh.firstVectorVertex = 6;
    mesh.roadVertexCount = 24;
    mesh.buildingVertexCount = 12;
    mesh.featureRanges = {{"roads", "r1", 6, 6}, {"roads", "r2", 12, 6}, {"roads", "r3", 18, 6},
        {"roads", "r4", 24, 6}, {"buildings", "b1", 30, 6}, {"buildings", "b2", 36, 6}};
}

std::vector<std::uint8_t> featureFiltersExpectedMask(const Scene& scene, const QHash<QString, FeatureFilter>& filters,
    const SceneTimeFilter& time, const std::vector<FeatureDrawRange>& ranges)
{
    std::vector<std::uint8_t> mask;
    for (const FeatureDrawRange& range : ranges) {
        std::uint8_t pass = 1;
        for (const Layer& layer : scene.layers) {
            if (layer.id != range.layer)
                continue;
            for (const Feature& feature : layer.features) {
                if (feature.id == range.featureId) {
                    const FeatureFilter filter = filters.value(layer.id);
                    pass = filter.matches(feature) && time.matches(feature) ? 1 : 0;
                }
            }
        }
        mask.push_back(pass);
    }
    return mask;
}

TEST(ViewportFeatureFilters, MasksAgreeWithFilteringEachFeature)
{
    VulkanViewport viewport;
    installFeatureFiltersScene(viewport, featureFiltersScene());
    const Scene& scene = *viewport.scene.mesh.scene;
    const auto& ranges = viewport.scene.mesh.featureRanges;

    viewport.refreshFeatureFilters();
    EXPECT_EQ(viewport.presentation.filterMask, std::vector<std::uint8_t>(6, 1));

    struct Case {
        QString layer;
        FeatureFilter filter;
        std::vector<std::uint8_t> mask;
    };
    const std::vector<Case> cases{
        // The later r4 ("track") decides its range.
        {"roads", {"kind", "primary"}, {1, 0, 1, 0, 1, 1}},
        // A filter of a layer that does not exist is kept and changes nothing.
        {"rivers", {"kind", "nothing matches"}, {1, 0, 1, 0, 1, 1}},
        {"buildings", {"", "SCHOOL"}, {1, 0, 1, 0, 0, 1}},
        {"roads", {"missing", "x"}, {0, 0, 0, 0, 0, 1}},
        {"roads", {"kind", "  "}, {1, 1, 1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::uint64_t revision = viewport.presentation.appearanceRevision;
        viewport.setFilter(c.layer, c.filter);
        EXPECT_GT(viewport.presentation.appearanceRevision, revision);
        EXPECT_EQ(viewport.presentation.filterMask, c.mask) << c.layer.toStdString() << " " << c.filter.text.toStdString();
        EXPECT_EQ(viewport.presentation.filterMask,
            featureFiltersExpectedMask(scene, viewport.presentation.filters, viewport.presentation.timeFilter, ranges));
    }
    EXPECT_TRUE(viewport.presentation.filters.contains("rivers"));
}

TEST(ViewportFeatureFilters, MaskWithoutLayersOrSceneIsAllOnes)
{
    VulkanViewport viewport;
    installFeatureFiltersScene(viewport, std::make_shared<Scene>());
    viewport.setFilter("roads", {"kind", "none"});
    EXPECT_EQ(viewport.presentation.filterMask, std::vector<std::uint8_t>(6, 1));
    viewport.scene.mesh.scene.reset();
    viewport.refreshFeatureFilters();
    EXPECT_EQ(viewport.presentation.filterMask, std::vector<std::uint8_t>(6, 1));
}

TEST(ViewportFeatureFilters, TimeFilterJoinsTheMaskAndInvalidFiltersChangeNothing)
{
    VulkanViewport viewport;
    installFeatureFiltersScene(viewport, featureFiltersScene());
    viewport.refreshFeatureFilters();
    const std::uint64_t revision = viewport.presentation.appearanceRevision;

    SceneTimeFilter invalid;
    invalid.enabled = true;
    EXPECT_THROW(viewport.setTimeFilter(invalid), std::invalid_argument);
    invalid.instant = QDateTime(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC);
    invalid.toField = invalid.fromField;
    EXPECT_THROW(viewport.setTimeFilter(invalid), std::invalid_argument);
    EXPECT_FALSE(viewport.presentation.timeFilter.enabled);
    EXPECT_EQ(viewport.presentation.timeFilter.toField, QStringLiteral("valid_to"));
    EXPECT_EQ(viewport.presentation.appearanceRevision, revision);

    SceneTimeFilter in2010;
    in2010.enabled = true;
    in2010.instant = QDateTime(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC);
    viewport.setTimeFilter(in2010);
    EXPECT_TRUE(viewport.presentation.timeFilter.enabled);
    EXPECT_EQ(viewport.presentation.filterMask, (std::vector<std::uint8_t>{1, 0, 1, 1, 1, 1}));
    // A feature the attribute filter drops stays dropped whatever the time.
    viewport.setFilter("roads", {"kind", "secondary"});
    EXPECT_EQ(viewport.presentation.filterMask, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1}));
}

TEST(ViewportFeatureFilters, ThemesColourByCategoryAndClearPerLayer)
{
    VulkanViewport viewport;
    installFeatureFiltersScene(viewport, featureFiltersScene());
    const Scene& scene = *viewport.scene.mesh.scene;

    viewport.setTheme("rivers", "kind");
    EXPECT_EQ(viewport.presentation.appearanceRevision, 0u) << "a missing layer is not themed";
    EXPECT_TRUE(viewport.presentation.themeFields.isEmpty());

    viewport.setTheme("roads", "kind");
    viewport.setTheme("buildings", "kind");
    EXPECT_EQ(viewport.presentation.appearanceRevision, 2u);
    for (const Layer& layer : scene.layers) {
        const CategoryStyle style(layer, "kind");
        for (const Feature& feature : layer.features) {
            if (feature.id == "r4")
                continue;
            EXPECT_EQ(viewport.presentation.themeColours.value(feature.id),
                style.color(style.category(feature.attributes.value("kind"))))
                << feature.id.toStdString();
        }
    }
    const CategoryStyle roadStyle(scene.layers[0], "kind");
    EXPECT_EQ(viewport.presentation.themeColours.value("r4"), roadStyle.color(roadStyle.category(QString("track"))));

    // A field no feature has: every feature is "missing".
    viewport.setTheme("buildings", "height");
    const CategoryStyle missing(scene.layers[1], "height");
    EXPECT_EQ(viewport.presentation.themeColours.value("b1"), missing.color(CategoryStyle::MissingCategory));

    viewport.setTheme("roads", "");
    EXPECT_EQ(viewport.presentation.themeFields.value("roads"), QString());
    for (const QString id : {"r1", "r2", "r3", "r4"})
        EXPECT_FALSE(viewport.presentation.themeColours.contains(id)) << id.toStdString();
    EXPECT_TRUE(viewport.presentation.themeColours.contains("b1"));
    EXPECT_TRUE(viewport.presentation.themeColours.contains("b2"));
}

TEST(ViewportFeatureFilters, FilteredSelectionIsDropped)
{
    VulkanViewport viewport;
    installFeatureFiltersScene(viewport, featureFiltersScene());
    int callbacks = 0;
    viewport.notifications.selectionChanged = [&callbacks] { ++callbacks; };
    viewport.selection.ranges = {0, 1, 3};
    viewport.selection.activeRange = 0;

    viewport.setFilter("roads", {"kind", "secondary"});
    EXPECT_EQ(viewport.selection.ranges, (std::set<std::uint64_t>{1}));
    EXPECT_EQ(viewport.selection.activeRange, 1u) << "the largest remaining index";
    EXPECT_EQ(callbacks, 1);

    // A hidden road layer hides its selected ranges too.
    viewport.display.layers[static_cast<std::size_t>(DisplayLayer::Roads)].opacity = 0.0f;
    viewport.refreshFeatureFilters();
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(viewport.selection.activeRange, noActiveRange);
    EXPECT_EQ(callbacks, 2);
}

TEST(ViewportFeatureFilters, TileStyleClearsSelectionAndPickImage)
{
    VulkanViewport viewport;
    int callbacks = 0;
    viewport.notifications.selectionChanged = [&callbacks] { ++callbacks; };
    viewport.selection.tileTriangle = 7;
    viewport.selection.tileFeatureId = 2;
    viewport.selection.ranges = {4};
    viewport.tilePick.image = QImage(4, 4, QImage::Format_RGBA8888);
    viewport.setTileFeatureStyle(TileFeatureStyle{"kind", "prim", "height"});
    EXPECT_EQ(viewport.presentation.tileStyle.filterField, "kind");
    EXPECT_EQ(viewport.presentation.tileStyle.contains, "prim");
    EXPECT_EQ(viewport.presentation.tileStyle.colorField, "height");
    EXPECT_TRUE(viewport.tilePick.image.isNull());
    EXPECT_FALSE(viewport.selection.tileTriangle);
    EXPECT_FALSE(viewport.selection.tileFeatureId);
    EXPECT_TRUE(viewport.selection.ranges.empty());
    EXPECT_EQ(callbacks, 1);

    // Content from elsewhere ends the stream's style; the stream's own keeps it.
    viewport.setPlacedModel(nullptr, true);
    EXPECT_EQ(viewport.presentation.tileStyle.filterField, "kind");
    viewport.streams.tileSource = "tiles/tileset.json";
    viewport.streams.tilesActive = true;
    viewport.setPlacedModel(nullptr, false);
    EXPECT_TRUE(viewport.presentation.tileStyle.filterField.isEmpty());
    EXPECT_TRUE(viewport.streams.tileSource.isEmpty());
    EXPECT_FALSE(viewport.streams.tilesActive);
}

SceneTimeFilter featureFiltersTimeAt(int year)
{
    SceneTimeFilter filter;
    filter.enabled = true;
    filter.instant = QDateTime(QDate(year, 6, 1), QTime(0, 0), Qt::UTC);
    return filter;
}

TEST(ViewportFeatureFilters, TimeFilterReinstallsTheCityModelOnlyWhenItHidesSomething)
{
    Vantrel3DTest::TwoBuildings city;
    const auto model = placeCityJson(city.document, city.sourcePath, Vantrel3DTest::sceneReference(),
        Vantrel3DTest::lod2Settings(), {}, nullptr);
    VulkanViewport viewport;
    viewport.setPlacedModel(model, false);
    ASSERT_EQ(viewport.models.placed.model, model);
    const std::uint64_t revision = viewport.models.placed.revision;

    viewport.setTimeFilter(featureFiltersTimeAt(2005));
    EXPECT_EQ(viewport.models.placed.revision, revision) << "nothing hidden: the same model stays";
    EXPECT_EQ(viewport.models.placed.model, model);

    viewport.setTimeFilter(featureFiltersTimeAt(2020));
    EXPECT_EQ(viewport.models.placed.revision, revision + 1);
    ASSERT_NE(viewport.models.placed.model, model);
    EXPECT_TRUE(viewport.models.placed.model->cityJson->sceneTime.enabled);
    EXPECT_TRUE(viewport.models.placed.uploadPending);
    for (const CityJsonModelFace& face : viewport.models.placed.model->cityJson->faces)
        EXPECT_EQ(face.visible, face.objectId == "P2") << face.objectId.toStdString();
}

} // namespace
