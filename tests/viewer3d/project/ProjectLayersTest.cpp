#include "viewer3d/project/ProjectLayers.h"

#include "tests/viewer3d/scene/ProjectErrorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using Vantrel3D::LayerHeightMode;
using Vantrel3D::SceneOptions;

namespace {

QJsonObject projectLayer(const QString& role, const QString& id, const QJsonValue& source)
{
    return QJsonObject{{"role", role}, {"id", id}, {"source", source}};
}

QJsonObject projectLayersValid()
{
    QJsonObject roads = projectLayer("roads", "id-roads", "vectors/roads.shp");
    roads.insert("placement", QJsonObject{{"mode", "relative"},
                                          {"sourceZ", true},
                                          {"zUnit", "ft"},
                                          {"offsetMetres", 2.0},
                                          {"sceneDatum", true}});
    return QJsonObject{
        {"sceneId", "scene-1"},
        {"layers", QJsonArray{projectLayer("terrain", "id-dem", "dem.tif"),
                              projectLayer("imagery", "id-ortho", "/srv/imagery/ortho.tif"), roads,
                              projectLayer("buildings", "id-buildings", "")}},
    };
}

// The valid project with layer `index` replaced.
QJsonObject projectLayersWithLayer(int index, const QJsonValue& layer)
{
    QJsonObject project = projectLayersValid();
    QJsonArray layers = project.value("layers").toArray();
    layers.replace(index, layer);
    project.insert("layers", layers);
    return project;
}

QJsonObject projectLayersSources(const QString& terrain, const QString& imagery, const QString& roads,
                                 const QString& buildings)
{
    QJsonObject project = projectLayersValid();
    project.insert("layers", QJsonArray{projectLayer("terrain", "a", terrain), projectLayer("imagery", "b", imagery),
                                        projectLayer("roads", "c", roads), projectLayer("buildings", "d", buildings)});
    return project;
}

} // namespace

TEST(ProjectLayers, ReadsTheFourLayers)
{
    const QDir folder("/srv/project");
    const SceneOptions options = Vantrel3D::readProjectLayers(projectLayersValid(), folder);
    EXPECT_EQ(options.sceneId, "scene-1");
    EXPECT_EQ(options.layerIds, QStringList({"id-dem", "id-ortho", "id-roads", "id-buildings"}));
    EXPECT_EQ(options.terrainPath, "/srv/project/dem.tif");
    EXPECT_EQ(options.imageryPath, "/srv/imagery/ortho.tif");
    EXPECT_EQ(options.roadsPath, "/srv/project/vectors/roads.shp");
    EXPECT_EQ(options.buildingsPath, QString());
    EXPECT_EQ(options.roadsPlacement.mode, LayerHeightMode::Relative);
    EXPECT_EQ(options.roadsPlacement.zUnit, "ft");
    EXPECT_EQ(options.roadsPlacement.offsetMetres, 2.0);
    // Missing "placement": the default.
    EXPECT_EQ(options.buildingsPlacement.mode, LayerHeightMode::Clamp);
    EXPECT_EQ(options.buildingsPlacement.zUnit, "m");
    EXPECT_TRUE(options.buildingsPlacement.sceneDatum);

    const SceneOptions empty = Vantrel3D::readProjectLayers(projectLayersSources("", "", "", ""), folder);
    EXPECT_TRUE(empty.terrainPath.isEmpty());
    EXPECT_TRUE(empty.imageryPath.isEmpty());
    EXPECT_TRUE(empty.roadsPath.isEmpty());
    EXPECT_TRUE(empty.buildingsPath.isEmpty());
    EXPECT_EQ(empty.layerIds.size(), 4);
}

TEST(ProjectLayers, ReadErrorTable)
{
    const char* layerError = "Invalid layer role, identity or source.";
    QJsonObject noSceneId = projectLayersValid();
    noSceneId.remove("sceneId");
    QJsonObject emptySceneId = projectLayersValid();
    emptySceneId.insert("sceneId", "");
    QJsonObject threeLayers = projectLayersValid();
    QJsonArray three = threeLayers.value("layers").toArray();
    three.removeLast();
    threeLayers.insert("layers", three);
    QJsonObject layersObject = projectLayersValid();
    layersObject.insert("layers", QJsonObject{});
    QJsonObject swapped = projectLayersValid();
    QJsonArray order = swapped.value("layers").toArray();
    const QJsonValue first = order.at(0);
    order.replace(0, order.at(1));
    order.replace(1, first);
    swapped.insert("layers", order);
    QJsonObject placementNull = projectLayersValid();
    QJsonArray placed = placementNull.value("layers").toArray();
    QJsonObject buildings = placed.at(3).toObject();
    buildings.insert("placement", QJsonValue::Null);
    placed.replace(3, buildings);
    placementNull.insert("layers", placed);

    const struct {
        const char* what;
        QJsonObject project;
        const char* error;
    } rows[] = {
        {"missing sceneId", noSceneId, "Missing scene identity."},
        {"empty sceneId", emptySceneId, "Missing scene identity."},
        {"three layers", threeLayers, "Project requires terrain, imagery, roads and buildings."},
        {"layers as object", layersObject, "Project requires terrain, imagery, roads and buildings."},
        {"imagery first", swapped, layerError},
        {"duplicate id", projectLayersWithLayer(1, projectLayer("imagery", "id-dem", "")), layerError},
        {"id differing by case", projectLayersWithLayer(1, projectLayer("imagery", "ID-DEM", "")), ""},
        {"empty id", projectLayersWithLayer(1, projectLayer("imagery", "", "")), layerError},
        {"source null", projectLayersWithLayer(1, projectLayer("imagery", "x", QJsonValue::Null)), layerError},
        {"source missing", projectLayersWithLayer(1, QJsonObject{{"role", "imagery"}, {"id", "x"}}), layerError},
        {"role in capitals", projectLayersWithLayer(1, projectLayer("Imagery", "x", "")), layerError},
        {"layer not an object", projectLayersWithLayer(1, 7), layerError},
        {"placement null", placementNull, "Invalid layer height settings."},
        {"imagery without terrain", projectLayersSources("", "ortho.tif", "", ""), "Layers require a DEM surface."},
        {"buildings without terrain", projectLayersSources("", "", "", "b.shp"), "Layers require a DEM surface."},
        {"terrain alone", projectLayersSources("dem.tif", "", "", ""), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::readProjectLayers(row.project, QDir("/srv/project")); }),
                  row.error);
    }
}

TEST(ProjectLayers, WriterChecksAndLayout)
{
    const QDir folder("/srv/project");
    SceneOptions options;
    EXPECT_EQ(projectErrorText([&] { Vantrel3D::projectLayersJson(options, folder); }), "No scene to save.");
    options.sceneId = "scene";
    options.layerIds = QStringList({"a", "b", "c"});
    EXPECT_EQ(projectErrorText([&] { Vantrel3D::projectLayersJson(options, folder); }), "No scene to save.");
    options.layerIds.append("d");
    options.sceneId.clear();
    EXPECT_EQ(projectErrorText([&] { Vantrel3D::projectLayersJson(options, folder); }), "No scene to save.");
    options.sceneId = "scene";
    options.terrainPath.clear();
    EXPECT_EQ(projectErrorText([&] { Vantrel3D::projectLayersJson(options, folder); }), "Layers require a DEM surface.");
    options.imageryPath.clear();
    options.roadsPath.clear();
    options.buildingsPath.clear();
    const QJsonArray empty = Vantrel3D::projectLayersJson(options, folder);
    ASSERT_EQ(empty.size(), 4);
    for (const QJsonValue& layer : empty)
        EXPECT_EQ(layer.toObject().value("source"), "");

    options.terrainPath = "/srv/project/dem.tif";
    options.roadsPath = "/srv/data/roads.shp";
    const QJsonArray layers = Vantrel3D::projectLayersJson(options, folder);
    EXPECT_EQ(layers.at(0).toObject(), (QJsonObject{{"role", "terrain"}, {"id", "a"}, {"source", "dem.tif"}}));
    EXPECT_EQ(layers.at(1).toObject(), (QJsonObject{{"role", "imagery"}, {"id", "b"}, {"source", ""}}));
    EXPECT_EQ(layers.at(2).toObject().value("source"), "../data/roads.shp");
    EXPECT_EQ(layers.at(2).toObject().value("placement").toObject().value("mode"), "clamp");
    EXPECT_EQ(layers.at(3).toObject().keys(), QStringList({"id", "placement", "role", "source"}));
}

TEST(ProjectLayers, RoundTrip)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir folder(temporary.path() + "/project");
    std::mt19937 random(15121);
    const QString root = temporary.path();
    const QString sources[] = {"", root + "/project/dem.tif", root + "/project/sub/roads.shp",
                               root + "/elsewhere/b.shp", "/srv/gis/ortho.tif"};
    for (int i = 0; i < 200; ++i) {
        SceneOptions options;
        options.sceneId = QStringLiteral("scene-%1").arg(i);
        for (int layer = 0; layer < 4; ++layer)
            options.layerIds.append(QStringLiteral("layer-%1-%2").arg(i).arg(layer));
        options.terrainPath = sources[1 + random() % 4];
        options.imageryPath = sources[random() % 5];
        options.roadsPath = sources[random() % 5];
        options.buildingsPath = sources[random() % 5];
        options.roadsPlacement.mode = static_cast<LayerHeightMode>(random() % 3);
        options.roadsPlacement.offsetMetres = double(int(random() % 2001) - 1000) / 8.0;
        options.buildingsPlacement.sourceZ = random() % 2 == 0;
        options.buildingsPlacement.zUnit = random() % 2 == 0 ? "us-ft" : "m";
        const QJsonObject written{{"sceneId", options.sceneId},
                                  {"layers", Vantrel3D::projectLayersJson(options, folder)}};
        const QJsonObject reread =
            QJsonDocument::fromJson(QJsonDocument(written).toJson(QJsonDocument::Compact)).object();
        const SceneOptions read = Vantrel3D::readProjectLayers(reread, folder);
        EXPECT_EQ(read.sceneId, options.sceneId);
        EXPECT_EQ(Vantrel3D::projectLayersJson(read, folder), written.value("layers").toArray());
    }
}
