#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/VectorDetail.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

using namespace Vantrel3D;

namespace {

struct SceneRecordsDefaultCase {
    const char* what;
    QVariant actual;
    QVariant expected;
};

QVariant sceneRecordsBudget(const SceneOptions& options, int index)
{
    return QVariant::fromValue<qulonglong>(options.loadBudgets[static_cast<std::size_t>(index)]);
}

// A road feature with every kind of content a copy has to carry.
Feature sceneRecordsFeature()
{
    Feature feature;
    feature.id = QStringLiteral("layer-1/fid/7");
    feature.fid = 7;
    feature.hasFid = true;
    feature.osmId = QStringLiteral("4711");
    feature.osmIdField = QStringLiteral("OSM_ID");
    feature.readIndex = 3;
    feature.attributes.insert(QStringLiteral("name"), QStringLiteral("Main Street"));
    feature.attributes.insert(QStringLiteral("lanes"), 2);
    feature.geometry.kind = 3;
    feature.geometry.hasZ = true;
    feature.geometry.parts = {
        {{0.0, 0.0, 5.0, true, 0.0, false}, {10.0, 0.0, 6.0, true, 0.0, false}, {10.0, 10.0, 7.0, true, 0.0, false}},
        {{2.0, 2.0, 5.0, true, 0.0, false}, {3.0, 2.0, 5.0, true, 0.0, false}, {3.0, 3.0, 5.0, true, 0.0, false}},
    };
    feature.geometry.polygons = {SourcePolygon{0, {1}}};
    feature.buildingHeight = BuildingHeight{12.5, 1};
    feature.status = QStringLiteral("Rendered");
    return feature;
}

} // namespace

TEST(SceneRecords, DefaultsOfLayerPlacementAndOptions)
{
    const Layer layer;
    const LayerPlacement placement;
    const SceneOptions options;
    const SceneRecordsDefaultCase cases[] = {
        {"layer id", layer.id, QString()},
        {"layer kind", layer.kind, 0},
        {"layer building flag", layer.buildingLayer, 0},
        {"layer features", static_cast<qulonglong>(layer.features.size()), 0ull},
        {"layer placement mode", static_cast<int>(layer.placement.mode), static_cast<int>(LayerHeightMode::Clamp)},
        {"layer placement unit", layer.placement.zUnit, QStringLiteral("m")},
        {"placement mode", static_cast<int>(placement.mode), 0},
        {"placement source z", placement.sourceZ, false},
        {"placement unit", placement.zUnit, QStringLiteral("m")},
        {"placement offset", placement.offsetMetres, 0.0},
        {"placement scene datum", placement.sceneDatum, true},
        {"terrain path", options.terrainPath, QStringLiteral("dem.tif")},
        {"imagery path", options.imageryPath, QStringLiteral("ortophoto.tiff")},
        {"roads path", options.roadsPath, QStringLiteral("roads.shp")},
        {"buildings path", options.buildingsPath, QStringLiteral("buildings.shp")},
        {"building height", options.buildingHeight, 9.0},
        {"terrain resolution", options.terrainResolution, 512},
        {"vector reading budget", sceneRecordsBudget(options, 0), 268435456ull},
        {"load budget", sceneRecordsBudget(options, 1), 1207959552ull},
        {"temporary grid budget", sceneRecordsBudget(options, 2), 67108864ull},
        {"geometry limit", sceneRecordsBudget(options, 3), 1073741824ull},
        {"LOD vertex limit", sceneRecordsBudget(options, 4), 201326592ull},
        {"height from project", options.heightFromProject, false},
        {"height unit", options.height.unit, QStringLiteral("m")},
        {"height datum", static_cast<int>(options.height.datum), 0},
        {"height unit assumed", options.height.unitAssumed, true},
        {"scene id", options.sceneId, QString()},
        {"layer ids", static_cast<qulonglong>(options.layerIds.size()), 0ull},
        {"roads placement mode", static_cast<int>(options.roadsPlacement.mode), 0},
        {"roads placement unit", options.roadsPlacement.zUnit, QStringLiteral("m")},
        {"buildings placement offset", options.buildingsPlacement.offsetMetres, 0.0},
        {"buildings placement scene datum", options.buildingsPlacement.sceneDatum, true},
    };
    for (const SceneRecordsDefaultCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(SceneRecords, OptionsBudgetsMatchTheMeshDefaults)
{
    // The loader copies entries 1, 3 and 4 into a mesh that starts with the
    // same values, so a mesh made without a load has the same limits.
    const SceneOptions options;
    EXPECT_EQ(options.loadBudgets[1], 1152ull << 20);
    EXPECT_EQ(options.loadBudgets[3], 1024ull << 20);
    EXPECT_EQ(options.loadBudgets[4], 192ull << 20);
}

TEST(SceneRecords, DefaultSourceRecordsAreEmpty)
{
    const Feature feature;
    EXPECT_TRUE(feature.id.isEmpty());
    EXPECT_FALSE(feature.hasFid);
    EXPECT_FALSE(feature.buildingHeight.has_value());
    EXPECT_TRUE(feature.status.isEmpty());
    EXPECT_EQ(feature.geometry.kind, 0);
    EXPECT_TRUE(feature.geometry.parts.empty());
    EXPECT_FALSE(feature.geometry.hasZ || feature.geometry.hasM || feature.geometry.detailRead);

    const SourceVertex vertex;
    EXPECT_FALSE(vertex.hasZ || vertex.hasM);

    const VectorDetail detail;
    EXPECT_FALSE(detail.hasFid || detail.empty);
    EXPECT_TRUE(detail.attributes.isEmpty());

    const TerrainGrid grid;
    EXPECT_EQ(grid.width, 0);
    EXPECT_EQ(grid.height, 0);
    EXPECT_FALSE(grid.transform || grid.reference);
    EXPECT_TRUE(grid.samples.isEmpty() && grid.positions.empty());
}

TEST(SceneRecords, CopiedLayerCarriesItsFeaturesWhole)
{
    Layer layer;
    layer.id = QStringLiteral("layer-1");
    layer.kind = 3;
    layer.buildingLayer = 1;
    layer.placement.mode = LayerHeightMode::Relative;
    layer.placement.offsetMetres = 2.5;
    layer.features.push_back(sceneRecordsFeature());
    layer.features.push_back(Feature{});

    Layer copy = layer;
    ASSERT_EQ(copy.features.size(), 2u);
    const Feature& feature = copy.features[0];
    EXPECT_EQ(feature.id, QStringLiteral("layer-1/fid/7"));
    EXPECT_EQ(feature.osmIdField, QStringLiteral("OSM_ID"));
    EXPECT_EQ(feature.attributes.value(QStringLiteral("name")).toString(), QStringLiteral("Main Street"));
    EXPECT_EQ(feature.attributes.value(QStringLiteral("lanes")).toInt(), 2);
    ASSERT_EQ(feature.geometry.parts.size(), 2u);
    EXPECT_EQ(feature.geometry.parts[0][2].z, 7.0);
    ASSERT_EQ(feature.geometry.polygons.size(), 1u);
    EXPECT_EQ(feature.geometry.polygons[0].holes, std::vector<std::uint64_t>{1});
    ASSERT_TRUE(feature.buildingHeight.has_value());
    EXPECT_EQ(feature.buildingHeight->metres, 12.5);
    EXPECT_EQ(feature.buildingHeight->source, 1);
    EXPECT_FALSE(copy.features[1].buildingHeight.has_value());
    EXPECT_EQ(copy.placement.mode, LayerHeightMode::Relative);
    EXPECT_EQ(copy.placement.offsetMetres, 2.5);

    // Changing the copy leaves the source as it was.
    copy.features[0].buildingHeight.reset();
    copy.features[0].geometry.parts[0][0].x = 99.0;
    EXPECT_TRUE(layer.features[0].buildingHeight.has_value());
    EXPECT_EQ(layer.features[0].geometry.parts[0][0].x, 0.0);
}

TEST(SceneRecords, CopiedSceneSharesNothingWithItsSource)
{
    Scene scene;
    scene.sceneId = QStringLiteral("scene-1");
    scene.name = QStringLiteral("city");
    scene.layers.resize(4);
    scene.layers[2].features.push_back(sceneRecordsFeature());
    const auto source = std::make_shared<const Scene>(scene);

    // An edit copies the shared scene, changes the copy and swaps the pointer.
    Scene edited = *source;
    Feature& feature = edited.layers[2].features[0];
    feature.attributes.insert(QStringLiteral("name"), QStringLiteral("Harbour Road"));
    feature.attributes.remove(QStringLiteral("lanes"));
    feature.status = QStringLiteral("Hidden");
    edited.layers[2].features.push_back(Feature{});
    edited.layers.pop_back();
    edited.name = QStringLiteral("changed");

    const Feature& original = source->layers[2].features[0];
    EXPECT_EQ(original.attributes.value(QStringLiteral("name")).toString(), QStringLiteral("Main Street"));
    EXPECT_TRUE(original.attributes.contains(QStringLiteral("lanes")));
    EXPECT_EQ(original.status, QStringLiteral("Rendered"));
    EXPECT_EQ(source->layers.size(), 4u);
    EXPECT_EQ(source->layers[2].features.size(), 1u);
    EXPECT_EQ(source->name, QStringLiteral("city"));
}
