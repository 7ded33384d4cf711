#include "viewer3d/scene/SceneLoader.h"

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/CanonicalTerrainDemandSource.h"
#include "viewer3d/scene/DemTerrainDemandSource.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/LodTerrainDemandSource.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainDemandSource.h"
#include "viewer3d/scene/TerrainDemandTicket.h"
#include "viewer3d/scene/TerrainFallbackPlan.h"
#include "viewer3d/scene/TerrainLodNode.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/TerrainVectorSource.h"
#include "TerrainTempFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using Vantrel3D::Feature;
using Vantrel3D::Layer;
using Vantrel3D::LoadControl;
using Vantrel3D::SceneOptions;
using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

// The project DEM: 33 x 21 pixels of 10 m in UTM 33N from (500000, 5000000),
// a gently warped slope with two no-data pixels near the north-east corner.
constexpr int kSceneLoaderColumns = 33;
constexpr int kSceneLoaderRows = 21;
constexpr double kSceneLoaderPixel = 10.0;
constexpr double kSceneLoaderWest = 500000.0;
constexpr double kSceneLoaderNorth = 5000000.0;

double sceneLoaderHeight(int column, int row)
{
    if (row == 1 && (column == 30 || column == 31))
        return std::nan("");
    return 100.0 + 0.5 * column + 0.25 * row + 0.01 * column * row;
}

struct SceneLoaderRun {
    bool ok = false;
    QString summary;
    QString error;
    TerrainMesh mesh;
    std::vector<std::pair<int, QString>> progress;
    std::vector<std::pair<QString, Vantrel3D::PreparationMemory>> memory;
    QStringList readErrors;
};

// A project folder with its sources made by GDAL's command-line tools.
class SceneLoaderProject {
public:
    SceneLoaderProject() { EXPECT_TRUE(m_folder.isValid()); }

    QString path() const { return m_folder.path(); }
    QString file(const QString& name) const { return m_folder.filePath(name); }

    static bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
                    const QByteArray& input = {})
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted(60000))
            return false;
        if (!input.isEmpty())
            process.write(input);
        process.closeWriteChannel();
        const bool finished = process.waitForFinished(120000);
        if (output)
            *output = process.readAllStandardOutput();
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // A Float32 GeoTIFF through an ESRI ASCII grid; NaN heights become -9999.
    bool writeDem(const QString& name, int columns, int rows, double pixel,
                  const std::function<double(int, int)>& height,
                  const QString& srs = QStringLiteral("EPSG:32633"), double west = kSceneLoaderWest,
                  double north = kSceneLoaderNorth) const
    {
        QByteArray text;
        text += "ncols " + QByteArray::number(columns) + "\nnrows " + QByteArray::number(rows) + "\n";
        text += "xllcorner " + QByteArray::number(west, 'f', 6) + "\n";
        text += "yllcorner " + QByteArray::number(north - rows * pixel, 'f', 6) + "\n";
        text += "cellsize " + QByteArray::number(pixel, 'f', 6) + "\nNODATA_value -9999\n";
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const double h = height(c, r);
                text += (std::isnan(h) ? QByteArray("-9999") : QByteArray::number(h, 'g', 9)) + ' ';
            }
            text += '\n';
        }
        const QString ascii = file(name + QStringLiteral(".asc"));
        QFile out(ascii);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return false;
        out.close();
        const bool ok = run(QStringLiteral("gdal_translate"),
                            {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-ot"),
                             QStringLiteral("Float32"), QStringLiteral("-a_srs"), srs, ascii, file(name)});
        QFile::remove(ascii);
        QFile::remove(file(name + QStringLiteral(".prj")));
        return ok;
    }

    bool writeProjectDem() const
    {
        return writeDem(QStringLiteral("dem.tif"), kSceneLoaderColumns, kSceneLoaderRows, kSceneLoaderPixel,
                        sceneLoaderHeight);
    }

    // A constant raster of any size, written by gdal_create.
    bool createRaster(const QString& name, int width, int height, const QStringList& extra) const
    {
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("GTiff"),
                              QStringLiteral("-outsize"), QString::number(width), QString::number(height)};
        arguments << extra << file(name);
        return run(QStringLiteral("gdal_create"), arguments);
    }

    // An RGB orthophoto of 64 x 64 pixels over the given UTM corners.
    bool writeOrthophoto(double west, double north, double east, double south) const
    {
        return createRaster(QStringLiteral("ortophoto.tiff"), 64, 64,
                            {QStringLiteral("-bands"), QStringLiteral("3"), QStringLiteral("-ot"), QStringLiteral("Byte"),
                             QStringLiteral("-burn"), QStringLiteral("10"), QStringLiteral("-burn"),
                             QStringLiteral("200"), QStringLiteral("-burn"), QStringLiteral("30"),
                             QStringLiteral("-a_srs"), QStringLiteral("EPSG:32633"), QStringLiteral("-a_ullr"),
                             QString::number(west, 'f', 3), QString::number(north, 'f', 3),
                             QString::number(east, 'f', 3), QString::number(south, 'f', 3)});
    }

    // A Shapefile with its ".prj" from GeoJSON features in UTM 33N.
    bool writeShapefile(const QString& name, const QByteArray& features) const
    {
        const QString json = file(name + QStringLiteral(".geojson"));
        QFile out(json);
        const QByteArray text = "{\"type\": \"FeatureCollection\", \"features\": [" + features + "]}";
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return false;
        out.close();
        const bool ok = run(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"),
                                                       file(name + QStringLiteral(".shp")), json,
                                                       QStringLiteral("-a_srs"), QStringLiteral("EPSG:32633")});
        QFile::remove(json);
        return ok;
    }

    // Roads: a primary road, a "yes" tunnel over the terrain, a "Yes" tunnel
    // over the terrain and another beside it.
    bool writeRoads() const
    {
        return writeShapefile(QStringLiteral("roads"), R"(
{"type": "Feature", "properties": {"fclass": "primary", "tunnel": "F"},
 "geometry": {"type": "LineString", "coordinates": [[500050.0, 4999900.0], [500150.0, 4999895.0], [500250.0, 4999880.0]]}},
{"type": "Feature", "properties": {"fclass": "residential", "tunnel": "yes"},
 "geometry": {"type": "LineString", "coordinates": [[500050.0, 4999850.0], [500200.0, 4999850.0]]}},
{"type": "Feature", "properties": {"fclass": "residential", "tunnel": "Yes"},
 "geometry": {"type": "LineString", "coordinates": [[500060.0, 4999960.0], [500090.0, 4999930.0]]}},
{"type": "Feature", "properties": {"fclass": "residential", "tunnel": "Yes"},
 "geometry": {"type": "LineString", "coordinates": [[510000.0, 4990000.0], [510100.0, 4990000.0]]}})");
    }

    // Buildings: 12 m tall, without a height (the default), and one far away.
    bool writeBuildings() const
    {
        return writeShapefile(QStringLiteral("buildings"), R"(
{"type": "Feature", "properties": {"height": 12.0},
 "geometry": {"type": "Polygon", "coordinates": [[[500100.0, 4999950.0], [500120.0, 4999950.0], [500120.0, 4999930.0], [500100.0, 4999930.0], [500100.0, 4999950.0]]]}},
{"type": "Feature", "properties": {"height": null},
 "geometry": {"type": "Polygon", "coordinates": [[[500200.0, 4999940.0], [500215.0, 4999940.0], [500215.0, 4999925.0], [500200.0, 4999925.0], [500200.0, 4999940.0]]]}},
{"type": "Feature", "properties": {"height": 5.0},
 "geometry": {"type": "Polygon", "coordinates": [[[520000.0, 4980000.0], [520010.0, 4980000.0], [520010.0, 4979990.0], [520000.0, 4979990.0], [520000.0, 4980000.0]]]}})");
    }

    bool writeFullProject() const
    {
        return writeProjectDem() && writeOrthophoto(499900.0, 5000100.0, 500200.0, 4999850.0) && writeRoads()
               && writeBuildings();
    }

    SceneLoaderRun load(const SceneOptions& options, const std::function<bool()>& cancelled = {}) const
    {
        SceneLoaderRun result;
        LoadControl control;
        control.cancelled = cancelled;
        control.progress = [&result](int percent, const QString& text) { result.progress.emplace_back(percent, text); };
        control.memoryReport = [&result](const QString& stage, const Vantrel3D::PreparationMemory& bytes) {
            result.memory.emplace_back(stage, bytes);
        };
        control.readError = [&result](const QString& damage) { result.readErrors.append(damage); };
        result.ok = Vantrel3D::loadScene(path(), options, result.mesh, result.summary, result.error, control);
        return result;
    }

private:
    QTemporaryDir m_folder;
};

SceneOptions sceneLoaderDemOnly()
{
    SceneOptions options;
    options.imageryPath.clear();
    options.roadsPath.clear();
    options.buildingsPath.clear();
    return options;
}

const Layer* sceneLoaderLayer(const TerrainMesh& mesh, int kind)
{
    for (const Layer& layer : mesh.scene->layers) {
        if (layer.kind == kind)
            return &layer;
    }
    return nullptr;
}

QString sceneLoaderGridSize(const QString& summary)
{
    const int start = summary.indexOf(QStringLiteral(" | DEM "));
    return start < 0 ? QString() : summary.mid(start + 7).section(QLatin1Char(' '), 0, 0);
}

TEST(SceneLoaderTest, EmptyDemPathGivesTheEmptySceneOrRefusesDependentLayers)
{
    SceneLoaderProject project;
    for (QString SceneOptions::*path :
         {&SceneOptions::imageryPath, &SceneOptions::roadsPath, &SceneOptions::buildingsPath}) {
        SceneOptions options = sceneLoaderDemOnly();
        options.terrainPath.clear();
        options.*path = QStringLiteral("anything.tif");
        const SceneLoaderRun run = project.load(options);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, "Layers require a DEM surface. Remove dependent layers or choose a DEM.");
    }

    SceneOptions empty = sceneLoaderDemOnly();
    empty.terrainPath.clear();
    empty.height.unit = QStringLiteral("ft");
    SceneLoaderRun run = project.load(empty);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.summary, QString::fromUtf8("Empty scene \xE2\x80\x94 open layers to add a DEM and optional sources"));
    EXPECT_TRUE(run.error.isEmpty());
    ASSERT_TRUE(run.mesh.scene && run.mesh.reference);
    ASSERT_EQ(run.mesh.scene->layers.size(), 4u);
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(run.mesh.scene->layers[std::size_t(kind)].kind, kind);
        EXPECT_FALSE(run.mesh.scene->layers[std::size_t(kind)].id.isEmpty());
    }
    EXPECT_EQ(run.mesh.scene->name, QDir(project.path()).dirName());
    EXPECT_FALSE(run.mesh.scene->sceneId.isEmpty());
    EXPECT_EQ(run.mesh.reference->origin.longitude, 0.0);
    EXPECT_EQ(run.mesh.reference->origin.latitude, 0.0);
    EXPECT_EQ(run.mesh.reference->terrainHeight.unit, QStringLiteral("ft"));
    EXPECT_TRUE(run.mesh.vertices.empty());
    EXPECT_EQ(run.mesh.revision, 0u);
    EXPECT_FALSE(run.mesh.demandSource);
    const std::vector<std::pair<int, QString>> expected{{0, "Reading terrain metadata"}, {100, "Ready"}};
    EXPECT_EQ(run.progress, expected);

    empty.sceneId = QStringLiteral("scene-7");
    empty.layerIds = QStringList{"t", "o", "r", "b"};
    run = project.load(empty);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.mesh.scene->sceneId, "scene-7");
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(run.mesh.scene->layers[std::size_t(kind)].id, empty.layerIds[kind]);
}

TEST(SceneLoaderTest, LayerIdentityListsOtherThanFourAreRefused)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    for (const int count : {1, 2, 3, 5}) {
        QStringList ids;
        for (int i = 0; i < count; ++i)
            ids << QStringLiteral("id-%1").arg(i);
        SceneOptions empty = sceneLoaderDemOnly();
        empty.terrainPath.clear();
        empty.layerIds = ids;
        EXPECT_EQ(project.load(empty).error, "Invalid layer identities.") << count;

        SceneOptions withDem = sceneLoaderDemOnly();
        withDem.layerIds = ids;
        SceneLoaderRun run = project.load(withDem);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, "A project must contain four layer identities.") << count;
    }
}

TEST(SceneLoaderTest, OptionAndSourceChecksComeFirst)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    struct Case {
        std::function<void(SceneOptions&)> change;
        QString error;
    };
    const std::vector<Case> cases{
        {[](SceneOptions& o) { o.buildingHeight = 0.0; }, "Invalid default building height."},
        {[](SceneOptions& o) { o.buildingHeight = std::nan(""); }, "Invalid default building height."},
        {[](SceneOptions& o) { o.roadsPlacement.mode = Vantrel3D::LayerHeightMode(3); }, "Invalid layer height mode."},
        {[](SceneOptions& o) { o.buildingsPlacement.mode = Vantrel3D::LayerHeightMode(-1); },
         "Invalid layer height mode."},
        {[](SceneOptions& o) { o.roadsPlacement.offsetMetres = 100000.5; },
         "Layer height offset is outside the supported range."},
        {[](SceneOptions& o) { o.buildingsPlacement.offsetMetres = INFINITY; },
         "Layer height offset is outside the supported range."},
        {[](SceneOptions& o) { o.buildingsPlacement.zUnit = QStringLiteral("yd"); },
         "Unsupported DEM height unit. Use m, ft or us-ft."},
        {[](SceneOptions& o) { o.roadsPath = QStringLiteral("missing.shp"); }, "Missing dataset file: "},
        {[](SceneOptions& o) { o.terrainPath = QStringLiteral("none.tif"); }, "Missing dataset file: "},
    };
    for (const Case& c : cases) {
        SceneOptions options = sceneLoaderDemOnly();
        c.change(options);
        const SceneLoaderRun run = project.load(options);
        EXPECT_FALSE(run.ok);
        EXPECT_TRUE(run.error.startsWith(c.error)) << run.error.toStdString();
    }
    SceneOptions options = sceneLoaderDemOnly();
    options.roadsPath = QStringLiteral("missing.shp");
    EXPECT_EQ(project.load(options).error, "Missing dataset file: " + project.file("missing.shp"));
    // An offset of exactly 100 km is still accepted.
    options = sceneLoaderDemOnly();
    options.roadsPlacement.offsetMetres = -100000.0;
    EXPECT_TRUE(project.load(options).ok);
}

TEST(SceneLoaderTest, FullProjectProgressFollowsTheStageTable)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeFullProject());
    const SceneLoaderRun run = project.load(SceneOptions());
    ASSERT_TRUE(run.ok) << run.error.toStdString();

    // Table order of the texts, with the rule of each percentage.
    const std::vector<std::pair<QString, std::function<bool(int)>>> table{
        {"Reading terrain metadata", [](int p) { return p == 0; }},
        {"Reading terrain source patches", [](int p) { return p >= 10 && p <= 20; }},
        {"Storing canonical terrain samples", [](int p) { return p == 20; }},
        {"Converting terrain heights", [](int p) { return p == 20; }},
        {"Reading orthophoto", [](int p) { return p == 35; }},
        {"Locating imagery over terrain", [](int p) { return p == 35; }},
        {"Reading imagery window", [](int p) { return p == 36; }},
        {"Counting valid terrain triangles", [](int p) { return p == 40; }},
        {"Preparing terrain LOD patches", [](int p) { return p >= 40 && p < 60; }},
        {"Preparing terrain mesh packet", [](int p) { return p >= 40 && p < 60; }},
        {"Preparing terrain LOD hierarchy", [](int p) { return p == 59; }},
        {"Reading roads", [](int p) { return p == 60; }},
        {"Reading road geometry and attributes", [](int p) { return p == 60; }},
        {"Preparing roads", [](int p) { return p >= 65 && p < 75; }},
        {"Reading buildings", [](int p) { return p == 75; }},
        {"Reading building geometry and attributes", [](int p) { return p == 75; }},
        {"Preparing buildings", [](int p) { return p >= 80 && p < 99; }},
        {"Protecting vector placement in terrain LOD", [](int p) { return p == 99; }},
        {"Reclaiming unused LOD capacity", [](int p) { return p == 99; }},
        {"Preparing terrain fallback coverage", [](int p) { return p == 99; }},
        {"Preparing independent fallback vertices", [](int p) { return p == 99; }},
        {"Preparing visibility index", [](int p) { return p == 99; }},
        {"Preparing shared terrain queries", [](int p) { return p == 99; }},
        {"Terrain queries prepared", [](int p) { return p == 99; }},
        {"Preparing independent vector source", [](int p) { return p == 99; }},
        {"Storing terrain LOD pages", [](int p) { return p == 99; }},
        {"Ready", [](int p) { return p == 100; }},
    };
    // The patch and packet texts alternate within one stage.
    const auto group = [](std::size_t index) { return index == 9 ? std::size_t(8) : index; };
    std::size_t position = 0;
    std::map<QString, std::vector<int>> percents;
    for (const auto& [percent, text] : run.progress) {
        std::size_t found = 0;
        while (found < table.size() && table[found].first != text)
            ++found;
        ASSERT_LT(found, table.size()) << text.toStdString();
        EXPECT_TRUE(table[found].second(percent)) << text.toStdString() << " at " << percent;
        // A text never comes back once a later stage began.
        EXPECT_GE(group(found), position) << text.toStdString();
        position = std::max(position, group(found));
        percents[text].push_back(percent);
    }
    const std::vector<QString> required{"Reading terrain metadata",
                                        "Reading terrain source patches",
                                        "Converting terrain heights",
                                        "Reading orthophoto",
                                        "Locating imagery over terrain",
                                        "Reading imagery window",
                                        "Counting valid terrain triangles",
                                        "Preparing terrain LOD patches",
                                        "Preparing terrain mesh packet",
                                        "Preparing terrain LOD hierarchy",
                                        "Reading roads",
                                        "Reading road geometry and attributes",
                                        "Preparing roads",
                                        "Reading buildings",
                                        "Reading building geometry and attributes",
                                        "Preparing buildings",
                                        "Protecting vector placement in terrain LOD",
                                        "Preparing terrain fallback coverage",
                                        "Preparing independent fallback vertices",
                                        "Preparing visibility index",
                                        "Preparing shared terrain queries",
                                        "Terrain queries prepared",
                                        "Preparing independent vector source",
                                        "Storing terrain LOD pages",
                                        "Ready"};
    for (const QString& text : required)
        EXPECT_TRUE(percents.count(text)) << text.toStdString();
    // 33 x 21 divides the raster: no canonical file.
    EXPECT_FALSE(percents.count("Storing canonical terrain samples"));
    EXPECT_EQ(run.progress.front(), std::make_pair(0, QString("Reading terrain metadata")));
    EXPECT_EQ(run.progress.back(), std::make_pair(100, QString("Ready")));
    // One report per grid row while locating the imagery, per patch with the
    // patch row's integer percentage, per road and building shape.
    EXPECT_EQ(percents["Locating imagery over terrain"].size(), std::size_t(kSceneLoaderRows));
    const std::vector<int> patches{40, 40, 40, 40, 47, 47, 47, 47, 55, 55, 55, 55};
    EXPECT_EQ(percents["Preparing terrain LOD patches"], patches);
    EXPECT_EQ(percents["Preparing roads"], (std::vector<int>{65, 67, 70, 72}));
    EXPECT_EQ(percents["Preparing buildings"], (std::vector<int>{80, 86, 92}));
    EXPECT_EQ(percents["Reading roads"].size(), 1u);
    EXPECT_EQ(percents["Reading imagery window"].size(), 1u);
    const std::vector<int>& source = percents["Reading terrain source patches"];
    EXPECT_EQ(source.front(), 10);
    EXPECT_EQ(source.back(), 20);
    EXPECT_TRUE(std::is_sorted(source.begin(), source.end()));

    // The memory report sees the three stages, the scratch arrays released in turn.
    ASSERT_EQ(run.memory.size(), 3u);
    EXPECT_EQ(run.memory[0].first, "terrain");
    EXPECT_EQ(run.memory[1].first, "vectors");
    EXPECT_EQ(run.memory[2].first, "indexes");
    const std::uint64_t points = std::uint64_t(kSceneLoaderColumns) * kSceneLoaderRows;
    EXPECT_EQ(run.memory[0].second.imageryPositionBytes, points * 16);
    EXPECT_EQ(run.memory[0].second.gridPositionBytes, points * 24);
    EXPECT_GE(run.memory[0].second.gridSampleBytes, points * 4);
    EXPECT_EQ(run.memory[1].second.imageryPositionBytes, 0u);
    EXPECT_EQ(run.memory[1].second.gridPositionBytes, points * 24);
    EXPECT_EQ(run.memory[2].second.gridPositionBytes, 0u);
    EXPECT_EQ(run.memory[2].second.gridSampleBytes, 0u);
}

TEST(SceneLoaderTest, FullProjectBuildsTheMeshSceneAndSummary)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeFullProject());
    SceneOptions options;
    options.buildingHeight = 7.25;
    options.sceneId = QStringLiteral("project-scene");
    options.layerIds = QStringList{"L-terrain", "L-ortho", "L-roads", "L-buildings"};
    TerrainTempFolder temp;
    SceneLoaderRun run = project.load(options);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    const TerrainMesh& mesh = run.mesh;
    EXPECT_TRUE(run.error.isEmpty());

    EXPECT_TRUE(run.summary.startsWith(QDir(project.path()).dirName() + " | DEM 33x21 | RGB "));
    EXPECT_TRUE(run.summary.contains(" | 2 roads, 2 buildings | default height 7.25 m (1) | skipped 2 roads / 1 "
                                     "buildings | ENU | "))
        << run.summary.toStdString();
    EXPECT_TRUE(run.summary.endsWith(mesh.reference->terrainHeight.description()));
    EXPECT_EQ(run.summary.contains("Terrain memory limit reached"), mesh.lodIndexGeneration != 0);
    EXPECT_EQ(mesh.imagery.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(run.summary.section(" | ", 2, 2),
              QStringLiteral("RGB %1x%2").arg(mesh.imagery.width()).arg(mesh.imagery.height()));
    EXPECT_FALSE(mesh.imagery.isNull());
    EXPECT_FALSE(mesh.imageryRect.isEmpty());
    EXPECT_EQ(mesh.imagery.pixelColor(0, 0), QColor(10, 200, 30));

    // Counts and the three vertex runs.
    EXPECT_EQ(mesh.roadCount, 2);
    EXPECT_EQ(mesh.skippedRoadCount, 2);
    EXPECT_EQ(mesh.buildingCount, 2);
    EXPECT_EQ(mesh.skippedBuildingCount, 1);
    EXPECT_EQ(mesh.defaultHeightBuildingCount, 1);
    EXPECT_GT(mesh.firstVectorVertex, 0u);
    EXPECT_GT(mesh.roadVertexCount, 0u);
    EXPECT_GT(mesh.buildingVertexCount, 0u);
    EXPECT_EQ(std::uint64_t(mesh.firstVectorVertex) + mesh.roadVertexCount + mesh.buildingVertexCount,
              mesh.vertices.size());
    ASSERT_TRUE(mesh.residentCount.has_value());
    EXPECT_EQ(*mesh.residentCount, mesh.vertices.size());
    EXPECT_NE(mesh.revision, 0u);
    EXPECT_EQ(mesh.cpuBudgetBytes, options.loadBudgets[1]);
    EXPECT_EQ(mesh.cpuGeometryLimitBytes, options.loadBudgets[3]);
    EXPECT_EQ(mesh.lodVertexLimitBytes, options.loadBudgets[4]);
    EXPECT_EQ(mesh.rasterExtents[0].size(), 4u * 65u);
    EXPECT_EQ(mesh.rasterExtents[1].size(), 4u * 65u);
    EXPECT_GT(mesh.extraReportedBytes, 0u);
    EXPECT_FLOAT_EQ(mesh.heightScale, float(mesh.reference->renderScale));

    // Scene and layers, with the project's identities applied to every key.
    ASSERT_TRUE(mesh.scene);
    EXPECT_EQ(mesh.scene->sceneId, "project-scene");
    EXPECT_EQ(mesh.scene->name, QDir(project.path()).dirName());
    ASSERT_EQ(mesh.scene->layers.size(), 4u);
    const Layer& terrain = mesh.scene->layers[0];
    EXPECT_EQ(terrain.id, "L-terrain");
    EXPECT_EQ(terrain.name, "Terrain");
    EXPECT_EQ(terrain.path, project.file("dem.tif"));
    EXPECT_EQ(terrain.placement.mode, Vantrel3D::LayerHeightMode::Absolute);
    EXPECT_EQ(mesh.scene->layers[1].name, "Orthophoto");
    EXPECT_EQ(mesh.scene->layers[1].path, project.file("ortophoto.tiff"));
    const Layer& roads = mesh.scene->layers[2];
    const Layer& buildings = mesh.scene->layers[3];
    EXPECT_EQ(roads.id, "L-roads");
    EXPECT_EQ(buildings.id, "L-buildings");
    ASSERT_EQ(roads.features.size(), 4u);
    ASSERT_EQ(buildings.features.size(), 3u);
    for (const Layer* layer : {&roads, &buildings}) {
        for (const Feature& feature : layer->features)
            EXPECT_TRUE(feature.id.startsWith(layer->id + "/fid/")) << feature.id.toStdString();
    }
    const std::vector<QString> roadStatus{"Rendered", "Tunnel omitted from surface", "Rendered",
                                          "No valid terrain coverage"};
    const std::vector<QString> buildingStatus{"Rendered", "Rendered", "No valid terrain coverage or triangulation"};
    for (std::size_t i = 0; i < roadStatus.size(); ++i)
        EXPECT_EQ(roads.features[i].status, roadStatus[i]) << i;
    for (std::size_t i = 0; i < buildingStatus.size(); ++i)
        EXPECT_EQ(buildings.features[i].status, buildingStatus[i]) << i;
    ASSERT_TRUE(buildings.features[0].buildingHeight.has_value());
    EXPECT_EQ(buildings.features[0].buildingHeight->metres, 12.0);
    EXPECT_EQ(buildings.features[0].buildingHeight->source, 0);
    ASSERT_TRUE(buildings.features[1].buildingHeight.has_value());
    EXPECT_EQ(buildings.features[1].buildingHeight->metres, 7.25);
    EXPECT_EQ(buildings.features[1].buildingHeight->source, 2);

    // Draw ranges in placement order, under the new identities.
    ASSERT_EQ(mesh.featureRanges.size(), 4u);
    const std::vector<QString> rangeIds{roads.features[0].id, roads.features[2].id, buildings.features[0].id,
                                        buildings.features[1].id};
    std::uint64_t next = mesh.firstVectorVertex;
    for (std::size_t i = 0; i < mesh.featureRanges.size(); ++i) {
        const auto& range = mesh.featureRanges[i];
        EXPECT_EQ(range.layer, i < 2 ? QString("L-roads") : QString("L-buildings"));
        EXPECT_EQ(range.featureId, rangeIds[i]);
        EXPECT_EQ(range.firstVertex, next);
        next += range.vertexCount;
    }
    EXPECT_EQ(next, mesh.vertices.size());

    // Protection: some hierarchy node lies under a road and some under a building.
    bool roadProtected = false;
    bool buildingProtected = false;
    for (const auto& node : mesh.lodNodes) {
        roadProtected = roadProtected || node.touchesRoads != 0;
        buildingProtected = buildingProtected || node.touchesBuildings != 0;
    }
    EXPECT_TRUE(roadProtected);
    EXPECT_TRUE(buildingProtected);

    // The final structures, all current, and the LOD data paged out.
    ASSERT_TRUE(mesh.fallbackPlan);
    ASSERT_TRUE(mesh.fallbackVertices);
    EXPECT_EQ(mesh.fallbackVerticesPlan, mesh.fallbackPlan);
    EXPECT_EQ(mesh.fallbackPlan->revision, mesh.revision);
    EXPECT_EQ(mesh.fallbackVertices->size(), mesh.fallbackPlan->coveredVertices);
    ASSERT_TRUE(mesh.vectorSource);
    EXPECT_EQ(mesh.vectorSource->vertices.size(), std::uint64_t(mesh.roadVertexCount) + mesh.buildingVertexCount);
    ASSERT_TRUE(mesh.clearance);
    EXPECT_EQ(mesh.clearanceRevision, mesh.revision);
    ASSERT_TRUE(mesh.visibilityIndex);
    EXPECT_GT(mesh.queryBudgetBytes, 0u);
    EXPECT_GT(mesh.vectorSourceBudgetBytes, 0u);
    const auto* paged = dynamic_cast<const Vantrel3D::LodTerrainDemandSource*>(mesh.demandSource.get());
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(paged->revision, mesh.revision);
    EXPECT_EQ(paged->pages.size(), mesh.lodNodes.size());
    EXPECT_EQ(mesh.lodSourceVertexBytes, 72u * mesh.lodVertices.size());
    EXPECT_GT(mesh.lodSourceCpuBytes, 0u);
    EXPECT_NE(dynamic_cast<const Vantrel3D::DemTerrainDemandSource*>(paged->baseSource.get()), nullptr);
    const QStringList files = temp.files();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith("vantrel-lod-"));
    run.mesh = TerrainMesh();
    EXPECT_TRUE(temp.files().isEmpty());
}

// Terrain heights against gdallocationinfo, road ribbons on the terrain
// surface and building roofs at their "height" field.
TEST(SceneLoaderTest, GeometryMatchesGdalLocationInfoAndTheVectorFields)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeFullProject());
    const SceneLoaderRun run = project.load(SceneOptions());
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    const TerrainMesh& mesh = run.mesh;
    const Vantrel3D::SceneReference& reference = *mesh.reference;
    const Vantrel3D::HorizontalTransform utm(QStringLiteral("EPSG:32633"));

    // Every terrain vertex maps back onto a DEM pixel centre.
    std::map<std::pair<int, int>, std::vector<double>> heights;
    for (std::uint32_t i = 0; i < mesh.firstVectorVertex; ++i) {
        const TerrainVertex& v = mesh.vertices[i];
        EXPECT_EQ(v.material, 1.0f);
        const auto geo = reference.fromEnu(reference.fromRender({v.position[0], v.position[1], v.position[2]}, 1.0));
        const auto xy = utm.fromWgs84(geo.longitude, geo.latitude);
        const double column = (xy[0] - kSceneLoaderWest) / kSceneLoaderPixel - 0.5;
        const double row = (kSceneLoaderNorth - xy[1]) / kSceneLoaderPixel - 0.5;
        ASSERT_NEAR(column, std::round(column), 1e-3);
        ASSERT_NEAR(row, std::round(row), 1e-3);
        heights[{int(std::lround(column)), int(std::lround(row))}].push_back(geo.height);
    }
    QByteArray input;
    for (const auto& entry : heights)
        input += QByteArray::number(entry.first.first) + ' ' + QByteArray::number(entry.first.second) + '\n';
    QByteArray output;
    ASSERT_TRUE(SceneLoaderProject::run("gdallocationinfo", {"-valonly", project.file("dem.tif")}, &output, input));
    const QList<QByteArray> values = output.trimmed().split('\n');
    ASSERT_EQ(std::size_t(values.size()), heights.size());
    // The holes' neighbours lose their triangles, every other pixel is a corner.
    EXPECT_GT(heights.size(), std::size_t(kSceneLoaderColumns * kSceneLoaderRows - 6));
    std::size_t k = 0;
    for (const auto& entry : heights) {
        const double expected = values[qsizetype(k++)].trimmed().toDouble();
        EXPECT_NE(expected, -9999.0);
        for (const double h : entry.second)
            EXPECT_NEAR(h, expected, 1e-3) << entry.first.first << "," << entry.first.second;
    }

    // Road vertices lie 1 m (the clamp lift) above the terrain surface.
    ASSERT_TRUE(mesh.clearance);
    const double scale = reference.renderScale;
    for (std::uint32_t i = mesh.firstVectorVertex; i < mesh.firstVectorVertex + mesh.roadVertexCount; ++i) {
        const TerrainVertex& v = mesh.vertices[i];
        const auto surface = mesh.clearance->heightAt(v.position[0], v.position[2], mesh);
        ASSERT_TRUE(surface.has_value());
        EXPECT_NEAR(v.position[1], *surface + 1.0 * scale, 1e-6);
        EXPECT_EQ(v.material, 2.0f);
    }

    // Building roofs: the highest base under the footprint plus the height.
    const Layer* buildings = sceneLoaderLayer(mesh, 3);
    ASSERT_NE(buildings, nullptr);
    for (const auto& range : mesh.featureRanges) {
        if (range.layer != buildings->id)
            continue;
        const auto feature = std::find_if(buildings->features.begin(), buildings->features.end(),
                                          [&](const Feature& f) { return f.id == range.featureId; });
        ASSERT_NE(feature, buildings->features.end());
        double roof = -INFINITY;
        double base = -INFINITY;
        for (std::uint64_t i = range.firstVertex; i < range.firstVertex + range.vertexCount; ++i) {
            const TerrainVertex& v = mesh.vertices[i];
            roof = std::max(roof, double(v.position[1]));
            const auto surface = mesh.clearance->heightAt(v.position[0], v.position[2], mesh);
            ASSERT_TRUE(surface.has_value());
            base = std::max(base, double(*surface));
        }
        ASSERT_TRUE(feature->buildingHeight.has_value());
        // The 12 m building takes its field, the other one the default height.
        const double expected =
            feature->buildingHeight->source == 0 ? feature->attributes.value("height").toDouble() : 9.0;
        EXPECT_EQ(expected, feature == buildings->features.begin() ? 12.0 : 9.0);
        EXPECT_NEAR((roof - base) / scale, expected, 1e-3) << feature->id.toStdString();
    }
}

TEST(SceneLoaderTest, GridSizeFollowsTheDemAndTheResolution)
{
    SceneLoaderProject project;
    const auto flat = [](int, int) { return 250.0; };
    struct Case {
        int width;
        int height;
        int resolution;
        QString grid;
    };
    // A 2 x 2 DEM stays 2 x 2; 8 is taken as 16; large DEMs keep their aspect.
    const std::vector<Case> cases{{2, 2, 512, "2x2"}, {40, 20, 8, "16x8"}, {40, 20, 20, "20x10"}, {7, 3, 2048, "7x3"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(project.writeDem("dem.tif", c.width, c.height, 10.0, flat));
        SceneOptions options = sceneLoaderDemOnly();
        options.terrainResolution = c.resolution;
        const SceneLoaderRun run = project.load(options);
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(sceneLoaderGridSize(run.summary), c.grid) << c.width << "x" << c.height;
        if (c.width == 2) {
            // One patch: a single leaf holding both triangles of the one cell.
            std::vector<const Vantrel3D::TerrainLodNode*> leaves;
            for (const auto& node : run.mesh.lodNodes) {
                if (!node.hasChildren)
                    leaves.push_back(&node);
            }
            ASSERT_EQ(leaves.size(), 1u);
            EXPECT_EQ(leaves[0]->window, QRect(0, 0, 1, 1));
            EXPECT_EQ(leaves[0]->vertexCount, 6u);
            EXPECT_EQ(run.mesh.vertices.size(), 6u);
        }
    }

    for (const auto& size : {std::make_pair(1, 9), std::make_pair(9, 1)}) {
        ASSERT_TRUE(project.createRaster("thin.tif", size.first, size.second,
                                         {"-ot", "Float32", "-burn", "5", "-a_srs", "EPSG:32633", "-a_ullr", "500000",
                                          "5000000", "500090", "4999910"}));
        SceneOptions options = sceneLoaderDemOnly();
        options.terrainPath = QStringLiteral("thin.tif");
        EXPECT_EQ(project.load(options).error, "DEM must be a georeferenced raster with at least 2 x 2 samples.");
    }
    // Without a geotransform the DEM is refused the same way.
    ASSERT_TRUE(project.createRaster("plain.tif", 4, 4, {"-ot", "Float32", "-burn", "5"}));
    SceneOptions plain = sceneLoaderDemOnly();
    plain.terrainPath = QStringLiteral("plain.tif");
    EXPECT_EQ(project.load(plain).error, "DEM must be a georeferenced raster with at least 2 x 2 samples.");
}

// 5000 x 3000 at resolution 2000: the resolution is held to 1024. The DEM is
// all no-data so that the grid is only measured, through the memory report.
TEST(SceneLoaderTest, LargeDemIsSampledOnA1024Grid)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.createRaster("dem.tif", 5000, 3000,
                                     {"-ot", "Float32", "-burn", "-9999", "-a_nodata", "-9999", "-co", "COMPRESS=DEFLATE",
                                      "-co", "TILED=YES", "-a_srs", "EPSG:32633", "-a_ullr", "500000", "5000000",
                                      "505000", "4997000"}));
    SceneOptions options = sceneLoaderDemOnly();
    options.terrainResolution = 2000;
    const SceneLoaderRun run = project.load(options);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "DEM contains no valid terrain triangles.");
    ASSERT_FALSE(run.memory.empty());
    EXPECT_EQ(run.memory[0].first, "terrain");
    EXPECT_EQ(run.memory[0].second.gridPositionBytes, 1024u * 614u * 24u);
}

TEST(SceneLoaderTest, DemandSourceDependsOnWhetherTheGridDividesTheRaster)
{
    SceneLoaderProject project;
    const auto slope = [](int c, int r) { return 10.0 + c + 0.5 * r; };
    for (const bool divides : {true, false}) {
        ASSERT_TRUE(project.writeDem("dem.tif", divides ? 32 : 33, divides ? 16 : 17, 5.0, slope));
        SceneOptions options = sceneLoaderDemOnly();
        options.terrainResolution = 16;
        TerrainTempFolder temp;
        SceneLoaderRun run = project.load(options);
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(sceneLoaderGridSize(run.summary), "16x8");
        const auto* source = run.mesh.demandSource.get();
        bool storing = false;
        for (const auto& step : run.progress)
            storing = storing || step == std::make_pair(20, QString("Storing canonical terrain samples"));
        EXPECT_EQ(storing, !divides);
        if (divides) {
            const auto* dem = dynamic_cast<const Vantrel3D::DemTerrainDemandSource*>(source);
            ASSERT_NE(dem, nullptr);
            EXPECT_EQ(dem->demPath, project.file("dem.tif"));
            EXPECT_EQ(dem->rasterSize, QSize(32, 16));
            EXPECT_EQ(dem->latticeSize, QSize(16, 8));
            EXPECT_EQ(dem->revision, run.mesh.revision);
            EXPECT_TRUE(temp.files().isEmpty());
        } else {
            const auto* canonical = dynamic_cast<const Vantrel3D::CanonicalTerrainDemandSource*>(source);
            ASSERT_NE(canonical, nullptr);
            EXPECT_EQ(canonical->file->size, QSize(16, 8));
            EXPECT_TRUE(canonical->hasNoData);
            EXPECT_EQ(canonical->noDataValue, -9999.0);
            ASSERT_EQ(temp.files().size(), 1);
            EXPECT_TRUE(temp.files()[0].startsWith("vantrel-terrain-"));
            run.mesh = TerrainMesh();
            EXPECT_TRUE(temp.files().isEmpty());
        }
    }
}

// The scene extent is measured in the local ENU frame; an orthographic DEM
// centred on the scene gives east distances equal to its pixel size up to
// rounding, so the 200 km bound is probed a millimetre either side.
// The demand source serves each patch exactly as the load built it: same
// lattice frame, height reference and imagery coordinates.
TEST(SceneLoaderTest, DemandSourcePacketsRepeatTheLoadedPatches)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    ASSERT_TRUE(project.writeOrthophoto(499900.0, 5000100.0, 500500.0, 4999700.0));
    // A constant 47.5 m geoid over the scene for the orthometric case.
    ASSERT_TRUE(project.createRaster("geoid.tif", 40, 40,
                                     {"-ot", "Float32", "-burn", "47.5", "-a_srs", "EPSG:4326", "-a_ullr", "14", "46",
                                      "16", "44"}));
    const std::vector<QByteArray> references{
        R"({"heightUnit": "ft", "sampleScale": 2.0})",
        R"({"heightDatum": "orthometric", "geoidGrid": "geoid.tif", "geoidModel": "flat test geoid"})"};
    // 33 x 21 at 512 is read 1:1 (DEM source); at 16 it is resampled (canonical).
    for (const auto& [text, resolution] : std::vector<std::pair<QByteArray, int>>{
             {references[0], 512}, {references[0], 16}, {references[1], 512}, {references[1], 16}}) {
        QFile reference(project.file("scene-reference.json"));
        ASSERT_TRUE(reference.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reference.write(text);
        reference.close();
        SceneOptions options = sceneLoaderDemOnly();
        options.imageryPath = QStringLiteral("ortophoto.tiff");
        options.terrainResolution = resolution;
        const SceneLoaderRun run = project.load(options);
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        const TerrainMesh& mesh = run.mesh;
        ASSERT_TRUE(mesh.demandSource);
        if (text == references[1]) {
            // The lowest sample (100 m at the north-west corner) lies 47.5 m higher.
            const Vantrel3D::SceneReference& frame = *mesh.reference;
            double lowest = INFINITY;
            for (std::uint32_t i = 0; i < mesh.firstVectorVertex; ++i) {
                const TerrainVertex& v = mesh.vertices[i];
                lowest = std::min(
                    lowest, frame.fromEnu(frame.fromRender({v.position[0], v.position[1], v.position[2]}, 1.0)).height);
            }
            if (resolution == 512)
                EXPECT_NEAR(lowest, 147.5, 1e-3);
            else
                EXPECT_TRUE(lowest > 147.5 - 1e-3 && lowest < 150.0) << lowest;
            EXPECT_TRUE(run.summary.endsWith(" | ENU | " + frame.terrainHeight.description()));
        }
        EXPECT_EQ(resolution == 512,
                  dynamic_cast<const Vantrel3D::DemTerrainDemandSource*>(mesh.demandSource.get()) != nullptr);
        std::size_t leaves = 0;
        for (std::size_t n = 0; n < mesh.lodNodes.size(); ++n) {
            const Vantrel3D::TerrainLodNode& node = mesh.lodNodes[n];
            if (node.hasChildren || node.vertexCount == 0)
                continue;
            ++leaves;
            Vantrel3D::TerrainDemandTicket ticket;
            ticket.identity = mesh.revision;
            ticket.nodeIndex = std::int32_t(n);
            ticket.rect = node.window;
            ticket.kind = 0;
            ticket.count = node.vertexCount;
            ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
            ASSERT_TRUE(mesh.demandSource->accepts(ticket));
            const auto payload = mesh.demandSource->read(ticket, mesh.demandSource->estimatedBytes(ticket));
            ASSERT_EQ(payload.vertices.size(), std::size_t(node.vertexCount));
            for (std::uint32_t i = 0; i < node.vertexCount; ++i) {
                const TerrainVertex& loaded = mesh.vertices[node.firstVertex + i];
                const TerrainVertex& served = payload.vertices[i];
                for (int axis = 0; axis < 3; ++axis) {
                    ASSERT_NEAR(served.position[axis], loaded.position[axis], 1e-6) << resolution << " " << n;
                    ASSERT_NEAR(served.normal[axis], loaded.normal[axis], 1e-4) << resolution << " " << n;
                }
                ASSERT_NEAR(served.texcoord[0], loaded.texcoord[0], 1e-6);
                ASSERT_NEAR(served.texcoord[1], loaded.texcoord[1], 1e-6);
                ASSERT_EQ(served.material, loaded.material);
            }
        }
        EXPECT_EQ(leaves, resolution == 512 ? 12u : 4u);
    }
}

TEST(SceneLoaderTest, SceneExtentUpTo200KilometresIsAccepted)
{
    SceneLoaderProject project;
    const QString ortho = QStringLiteral("+proj=ortho +lat_0=45 +lon_0=15 +ellps=WGS84 +units=m +no_defs");
    const auto zero = [](int, int) { return 0.0; };
    struct Case {
        double pixel;
        bool accepted;
    };
    for (const Case c :
         {Case{100000.0, true}, Case{199999.999, true}, Case{200000.001, false}, Case{400000.0, false}}) {
        // 2 x 2 pixels centred on the origin: the pixel centres lie one pixel apart.
        ASSERT_TRUE(project.writeDem("dem.tif", 2, 2, c.pixel, zero, ortho, -c.pixel, c.pixel));
        const SceneLoaderRun run = project.load(sceneLoaderDemOnly());
        ASSERT_EQ(run.ok, c.accepted) << c.pixel << " " << run.error.toStdString();
        if (!c.accepted) {
            EXPECT_EQ(run.error,
                      "Local scene extent must be positive and at most 200 km; globe scenes are not enabled yet.");
        } else {
            EXPECT_NEAR(run.mesh.reference->renderScale * c.pixel, 2.0, 1e-9);
        }
    }
}

TEST(SceneLoaderTest, WithoutOverlappingImageryNothingIsReadAndTexcoordsAreUnset)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    // Far east of the terrain: an empty window.
    ASSERT_TRUE(project.writeOrthophoto(600000.0, 5000000.0, 600640.0, 4999360.0));
    for (const bool withImagery : {false, true}) {
        SceneOptions options = sceneLoaderDemOnly();
        if (withImagery)
            options.imageryPath = QStringLiteral("ortophoto.tiff");
        const SceneLoaderRun run = project.load(options);
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(run.summary.section(" | ", 2, 2), "RGB 0x0");
        EXPECT_TRUE(run.mesh.imagery.isNull());
        EXPECT_TRUE(run.mesh.imageryRect.isNull());
        EXPECT_EQ(run.mesh.imageryLevel, -1);
        EXPECT_EQ(run.mesh.rasterExtents[1].size(), withImagery ? 260u : 0u);
        for (std::uint32_t i = 0; i < run.mesh.firstVectorVertex; ++i) {
            ASSERT_EQ(run.mesh.vertices[i].texcoord[0], -1.0f);
            ASSERT_EQ(run.mesh.vertices[i].texcoord[1], -1.0f);
        }
        bool windowRead = false;
        for (const auto& step : run.progress)
            windowRead = windowRead || step.second == "Reading imagery window";
        EXPECT_FALSE(windowRead);
        EXPECT_EQ(run.mesh.scene->layers[1].path, withImagery ? project.file("ortophoto.tiff") : QString());
    }
}

TEST(SceneLoaderTest, OverlappingImageryGivesTexcoordsInsideTheWindow)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    // Covers the whole terrain, so every lattice point has a coordinate in 0..1.
    ASSERT_TRUE(project.writeOrthophoto(499900.0, 5000100.0, 500500.0, 4999700.0));
    SceneOptions options = sceneLoaderDemOnly();
    options.imageryPath = QStringLiteral("ortophoto.tiff");
    const SceneLoaderRun run = project.load(options);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.mesh.imageryLevel, -1);
    EXPECT_FALSE(run.mesh.imageryRect.isEmpty());
    EXPECT_EQ(run.summary.section(" | ", 2, 2),
              QStringLiteral("RGB %1x%2").arg(run.mesh.imageryRect.width()).arg(run.mesh.imageryRect.height()));
    for (std::uint32_t i = 0; i < run.mesh.firstVectorVertex; ++i) {
        const TerrainVertex& v = run.mesh.vertices[i];
        ASSERT_GE(v.texcoord[0], 0.0f);
        ASSERT_LE(v.texcoord[0], 1.0f);
        ASSERT_GE(v.texcoord[1], 0.0f);
        ASSERT_LE(v.texcoord[1], 1.0f);
    }
}

TEST(SceneLoaderTest, NonLineRoadsAreSkippedWithTheirStatus)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    ASSERT_TRUE(project.writeShapefile("roads", R"(
{"type": "Feature", "properties": {"tunnel": "F"}, "geometry": {"type": "Point", "coordinates": [500100.0, 4999900.0]}},
{"type": "Feature", "properties": {"tunnel": "yes"}, "geometry": {"type": "Point", "coordinates": [500120.0, 4999900.0]}})"));
    ASSERT_TRUE(project.writeShapefile("buildings", R"(
{"type": "Feature", "properties": {"height": 3.0}, "geometry": {"type": "LineString", "coordinates": [[500100.0, 4999900.0], [500150.0, 4999900.0]]}})"));
    SceneOptions options;
    options.imageryPath.clear();
    const SceneLoaderRun run = project.load(options);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.mesh.skippedRoadCount, 2);
    EXPECT_EQ(run.mesh.roadCount, 0);
    EXPECT_EQ(run.mesh.skippedBuildingCount, 1);
    EXPECT_TRUE(run.summary.contains(" | 0 roads, 0 buildings | "));
    EXPECT_TRUE(run.summary.contains(" | skipped 2 roads / 1 buildings | "));
    const Layer* roads = sceneLoaderLayer(run.mesh, 2);
    ASSERT_NE(roads, nullptr);
    for (const Feature& feature : roads->features)
        EXPECT_EQ(feature.status, "Unsupported road geometry");
    EXPECT_EQ(sceneLoaderLayer(run.mesh, 3)->features.at(0).status, "Unsupported building geometry");
    EXPECT_TRUE(run.mesh.featureRanges.empty());
    EXPECT_EQ(run.mesh.roadVertexCount, 0u);
    EXPECT_EQ(run.mesh.firstVectorVertex, run.mesh.vertices.size());
    // Without vector vertices there is nothing to page behind.
    EXPECT_NE(dynamic_cast<const Vantrel3D::DemTerrainDemandSource*>(run.mesh.demandSource.get()), nullptr);
}

TEST(SceneLoaderTest, CancellingWhilePreparingBuildingsLeavesTheCallersMesh)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeFullProject());
    bool buildings = false;
    LoadControl control;
    control.progress = [&buildings](int, const QString& text) {
        buildings = buildings || text == "Preparing buildings";
    };
    control.cancelled = [&buildings] { return buildings; };
    TerrainMesh mesh;
    mesh.revision = 77;
    mesh.vertices.resize(9);
    mesh.roadCount = 3;
    QString summary = QStringLiteral("before");
    QString error;
    TerrainTempFolder temp;
    EXPECT_FALSE(Vantrel3D::loadScene(project.path(), SceneOptions(), mesh, summary, error, control));
    EXPECT_EQ(error, "Loading cancelled");
    EXPECT_EQ(summary, "before");
    EXPECT_EQ(mesh.revision, 77u);
    EXPECT_EQ(mesh.vertices.size(), 9u);
    EXPECT_EQ(mesh.roadCount, 3);
    EXPECT_FALSE(mesh.scene);
    // Nothing of the abandoned load stays behind.
    EXPECT_TRUE(temp.files().isEmpty());
}

// Cancelling at any report fails the load with the caller's mesh untouched and
// no temporary file left; the summary changes only once its step has run.
TEST(SceneLoaderTest, CancellingAtAnyStageKeepsTheCallersMeshAndRemovesTemporaryFiles)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeFullProject());
    SceneOptions options;
    // 16 x 10 does not divide 33 x 21: the canonical file is written too.
    options.terrainResolution = 16;
    const SceneLoaderRun complete = project.load(options);
    ASSERT_TRUE(complete.ok) << complete.error.toStdString();

    const std::vector<std::pair<QString, bool>> stages{
        {"Reading terrain metadata", false},
        {"Storing canonical terrain samples", false},
        {"Converting terrain heights", false},
        {"Preparing terrain mesh packet", false},
        {"Reading road geometry and attributes", false},
        {"Preparing buildings", false},
        {"Preparing independent fallback vertices", false},
        {"Preparing visibility index", true},
        {"Preparing independent vector source", true},
        {"Storing terrain LOD pages", true},
        {"Ready", true},
    };
    for (const auto& entry : stages) {
        const QString stage = entry.first;
        const bool summaryWritten = entry.second;
        ASSERT_TRUE(std::any_of(complete.progress.begin(), complete.progress.end(),
                                [&stage](const auto& step) { return step.second == stage; }))
            << stage.toStdString();
        bool reached = false;
        LoadControl control;
        control.progress = [&reached, &stage](int, const QString& text) { reached = reached || text == stage; };
        control.cancelled = [&reached] { return reached; };
        TerrainMesh mesh;
        mesh.revision = 5;
        mesh.lodNodes.resize(2);
        QString summary = QStringLiteral("previous");
        QString error;
        TerrainTempFolder temp;
        EXPECT_FALSE(Vantrel3D::loadScene(project.path(), options, mesh, summary, error, control));
        EXPECT_EQ(error, "Loading cancelled") << stage.toStdString();
        EXPECT_EQ(mesh.revision, 5u);
        EXPECT_EQ(mesh.lodNodes.size(), 2u);
        EXPECT_FALSE(mesh.scene);
        EXPECT_EQ(summary, summaryWritten ? complete.summary : QStringLiteral("previous")) << stage.toStdString();
        EXPECT_TRUE(temp.files().isEmpty()) << stage.toStdString();
    }
}

// A sparse 100000 x 100000 DEM: its lattice is one resampled read of 10^10
// samples, minutes of GDAL work. A cancel raised while GDAL reads ends the
// load at the report after the read, which then never reports its end.
TEST(SceneLoaderTest, CancellingInsideAHugeDemReadEndsTheRead)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.createRaster("dem.tif", 100000, 100000,
                                     {"-ot", "Float32", "-co", "SPARSE_OK=TRUE", "-co", "TILED=YES", "-a_srs",
                                      "EPSG:32633", "-a_ullr", "500000", "5000000", "600000", "4900000"}));
    bool reading = false;
    int polls = 0;
    int lastPercent = -1;
    LoadControl control;
    control.progress = [&](int percent, const QString& text) {
        reading = reading || text == "Reading terrain source patches";
        lastPercent = percent;
    };
    // The reports around the start of the read look a few times; the tenth
    // look after it comes from inside GDAL's read.
    control.cancelled = [&] { return reading && ++polls > 10; };
    TerrainMesh mesh;
    QString summary;
    QString error;
    EXPECT_FALSE(Vantrel3D::loadScene(project.path(), sceneLoaderDemOnly(), mesh, summary, error, control));
    EXPECT_EQ(error, "Loading cancelled");
    EXPECT_EQ(lastPercent, 10); // the read's start; its end was never reported
    EXPECT_FALSE(mesh.scene);
}

// A builder that throws ends the whole load: relative heights need terrain
// under every corner of a road and every vertex of a building.
TEST(SceneLoaderTest, RelativeHeightBuilderErrorsEndTheLoad)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    ASSERT_TRUE(project.writeShapefile("roads", R"(
{"type": "Feature", "properties": {"fclass": "primary", "tunnel": "F"},
 "geometry": {"type": "LineString", "coordinates": [[500100.0, 4999900.0], [500500.0, 4999900.0]]}})"));
    ASSERT_TRUE(project.writeShapefile("buildings", R"(
{"type": "Feature", "properties": {"height": 4.0},
 "geometry": {"type": "Polygon", "coordinates": [[[500320.0, 4999900.0], [500360.0, 4999900.0], [500360.0, 4999880.0], [500320.0, 4999880.0], [500320.0, 4999900.0]]]}})"));
    struct Case {
        bool roads;
        QString error;
    };
    for (const Case& c : {Case{true, "Relative height requires valid terrain under the complete road."},
                          Case{false, "Relative building height requires complete terrain coverage."}}) {
        SceneOptions options = sceneLoaderDemOnly();
        (c.roads ? options.roadsPath : options.buildingsPath) = c.roads ? "roads.shp" : "buildings.shp";
        (c.roads ? options.roadsPlacement : options.buildingsPlacement).mode = Vantrel3D::LayerHeightMode::Relative;
        TerrainMesh mesh;
        mesh.revision = 3;
        QString summary;
        QString error;
        EXPECT_FALSE(Vantrel3D::loadScene(project.path(), options, mesh, summary, error, LoadControl()));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(mesh.revision, 3u);
        EXPECT_TRUE(summary.isEmpty());

        // Clamped, the same feature is placed where terrain lies, or skipped.
        (c.roads ? options.roadsPlacement : options.buildingsPlacement).mode = Vantrel3D::LayerHeightMode::Clamp;
        const SceneLoaderRun clamped = project.load(options);
        ASSERT_TRUE(clamped.ok) << clamped.error.toStdString();
        EXPECT_EQ(clamped.mesh.featureRanges.size() + std::size_t(clamped.mesh.skippedRoadCount
                                                                  + clamped.mesh.skippedBuildingCount),
                  1u);
    }
}

TEST(SceneLoaderTest, CallersMeshCountsAgainstTheLoadBudget)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    SceneOptions options = sceneLoaderDemOnly();
    options.loadBudgets[1] = 8ull * 1024 * 1024;
    TerrainMesh held;
    held.vertices.resize(8ull * 1024 * 1024 / sizeof(TerrainVertex) + 1);
    QString summary;
    QString error;
    EXPECT_FALSE(Vantrel3D::loadScene(project.path(), options, held, summary, error, LoadControl()));
    EXPECT_EQ(error, "Combined CPU preparation memory limit reached. Reduce terrain resolution or increase the load "
                     "budget.");
    // A tiny scratch budget refuses the grid first.
    options = sceneLoaderDemOnly();
    options.loadBudgets[2] = 1024;
    TerrainMesh none;
    EXPECT_FALSE(Vantrel3D::loadScene(project.path(), options, none, summary, error, LoadControl()));
    EXPECT_EQ(error, "Terrain preparation memory limit reached. Reduce terrain resolution or increase the temporary "
                     "grid budget.");
}

TEST(SceneLoaderTest, SourceOpenFailuresCarryTheProviderText)
{
    SceneLoaderProject project;
    QFile junk(project.file("dem.tif"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a raster");
    junk.close();
    const SceneLoaderRun run = project.load(sceneLoaderDemOnly());
    EXPECT_FALSE(run.ok);
    EXPECT_FALSE(run.error.isEmpty());
    EXPECT_FALSE(run.error.startsWith("DEM must be"));

    ASSERT_TRUE(project.writeProjectDem());
    QFile image(project.file("ortophoto.tiff"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("no image");
    image.close();
    SceneOptions options = sceneLoaderDemOnly();
    options.imageryPath = QStringLiteral("ortophoto.tiff");
    const SceneLoaderRun imagery = project.load(options);
    EXPECT_FALSE(imagery.ok);
    EXPECT_FALSE(imagery.error.isEmpty());

    // An orthophoto needs a CRS and a geotransform.
    const QStringList rgb{"-bands", "3", "-ot", "Byte", "-burn", "10"};
    ASSERT_TRUE(project.createRaster("ortophoto.tiff", 8, 8, rgb));
    EXPECT_EQ(project.load(options).error, "Missing horizontal CRS.");
    ASSERT_TRUE(project.createRaster("ortophoto.tiff", 8, 8, rgb + QStringList{"-a_srs", "EPSG:32633"}));
    EXPECT_EQ(project.load(options).error, "Orthophoto must be georeferenced.");
}

TEST(SceneLoaderTest, SceneReferenceFileSetsTheHeightReference)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    QFile file(project.file("scene-reference.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"heightUnit": "ft", "heightDatum": "ellipsoidal", "sampleOffset": 10.0})");
    file.close();
    SceneLoaderRun run = project.load(sceneLoaderDemOnly());
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    const auto& height = run.mesh.reference->terrainHeight;
    EXPECT_EQ(height.unit, "ft");
    EXPECT_EQ(height.datum, Vantrel3D::HeightDatum::Ellipsoidal);
    EXPECT_TRUE(run.summary.endsWith(" | ENU | " + height.description()));
    // The lowest terrain vertex is (100 + 10) ft above the ellipsoid.
    const Vantrel3D::SceneReference& reference = *run.mesh.reference;
    double lowest = INFINITY;
    for (std::uint32_t i = 0; i < run.mesh.firstVectorVertex; ++i) {
        const TerrainVertex& v = run.mesh.vertices[i];
        lowest = std::min(lowest, reference.fromEnu(reference.fromRender({v.position[0], v.position[1], v.position[2]},
                                                                          1.0))
                                      .height);
    }
    EXPECT_NEAR(lowest, 110.0 * 0.3048, 1e-3);

    // A project's own height reference skips the file.
    SceneOptions options = sceneLoaderDemOnly();
    options.heightFromProject = true;
    run = project.load(options);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.mesh.reference->terrainHeight.unit, "m");

    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("{");
    file.close();
    EXPECT_EQ(project.load(sceneLoaderDemOnly()).error, "Invalid scene-reference.json.");
}

TEST(SceneLoaderTest, LoadPreparedSceneWrapsTheLoader)
{
    SceneLoaderProject project;
    ASSERT_TRUE(project.writeProjectDem());
    QString error = QStringLiteral("stale");
    auto scene = Vantrel3D::loadPreparedScene(project.path(), sceneLoaderDemOnly(), error, LoadControl());
    ASSERT_NE(scene, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(scene->description().startsWith(QDir(project.path()).dirName() + " | DEM 33x21 | RGB 0x0 | "));
    ASSERT_TRUE(scene->scene());
    EXPECT_EQ(scene->scene()->layers.size(), 4u);
    ASSERT_TRUE(scene->reference());
    const auto height = scene->terrainHeight(scene->reference()->origin.longitude, scene->reference()->origin.latitude);
    ASSERT_TRUE(height.has_value());
    EXPECT_NEAR(*height, sceneLoaderHeight(16, 10), 0.01);
    const TerrainMesh mesh = Vantrel3D::LoadedSceneAccess::take(std::move(scene));
    EXPECT_NE(mesh.revision, 0u);

    SceneOptions missing = sceneLoaderDemOnly();
    missing.roadsPath = QStringLiteral("roads.shp");
    EXPECT_EQ(Vantrel3D::loadPreparedScene(project.path(), missing, error, LoadControl()), nullptr);
    EXPECT_EQ(error, "Missing dataset file: " + project.file("roads.shp"));
}

} // namespace

// An orthophoto cut part way (as a striped GeoTIFF loses its end) drapes the
// rows that read, leaves the rest transparent and says what did not read in
// the library's words with GDAL's reason; one cut within its first strip
// reads nothing and fails the load in GDAL's words as before.
TEST(SceneLoaderTest, CutOrthophotoShowsWhatReadsOrFails)
{
    for (const bool behindHeader : {false, true}) {
        SCOPED_TRACE(behindHeader);
        SceneLoaderProject project;
        ASSERT_TRUE(project.writeProjectDem());
        ASSERT_TRUE(project.createRaster(
            QStringLiteral("ortophoto.tiff"), 240, 200,
            {QStringLiteral("-bands"), QStringLiteral("3"), QStringLiteral("-ot"), QStringLiteral("Byte"),
             QStringLiteral("-burn"), QStringLiteral("10"), QStringLiteral("-burn"), QStringLiteral("200"),
             QStringLiteral("-burn"), QStringLiteral("30"), QStringLiteral("-a_srs"), QStringLiteral("EPSG:32633"),
             QStringLiteral("-a_ullr"), QStringLiteral("499900"), QStringLiteral("5000100"), QStringLiteral("500200"),
             QStringLiteral("4999850")}));
        const QString ortho = project.file(QStringLiteral("ortophoto.tiff"));
        QFile file(ortho);
        ASSERT_TRUE(file.resize(behindHeader ? 600 : file.size() / 2));
        SceneOptions options = sceneLoaderDemOnly();
        options.imageryPath = QStringLiteral("ortophoto.tiff");
        const SceneLoaderRun run = project.load(options);
        if (behindHeader) {
            EXPECT_FALSE(run.ok);
            EXPECT_TRUE(run.error.contains(QStringLiteral("GDAL"))) << run.error.toStdString();
            continue;
        }
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        const QImage& imagery = run.mesh.imagery;
        ASSERT_FALSE(imagery.isNull());
        EXPECT_EQ(imagery.pixelColor(imagery.width() / 2, 0), QColor(10, 200, 30));
        EXPECT_EQ(imagery.pixelColor(imagery.width() / 2, imagery.height() - 1).alpha(), 0);
        ASSERT_EQ(run.readErrors.size(), 1);
        EXPECT_TRUE(run.readErrors.front().startsWith(QStringLiteral("GDAL RasterIO failed. ")))
            << run.readErrors.front().toStdString();
    }
}
