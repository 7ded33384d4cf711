#include "viewer3d/project/ProjectFile.h"

#include "viewer3d/project/ProjectDisplay.h"
#include "viewer3d/project/ProjectHeight.h"
#include "viewer3d/project/ProjectLayers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Vantrel3D::Project;
using Vantrel3D::readProject;
using Vantrel3D::writeProject;

namespace {

QDateTime projectFileTime(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

Project projectFileBase(const QDir& folder)
{
    Project project;
    project.scene.sceneId = QStringLiteral("harbour");
    project.scene.layerIds = {QStringLiteral("terrain-1"), QStringLiteral("ortho-1"), QStringLiteral("roads-1"),
                              QStringLiteral("buildings-1")};
    project.scene.terrainPath = folder.filePath(QStringLiteral("dem.tif"));
    project.scene.imageryPath = folder.filePath(QStringLiteral("ortho.tif"));
    project.scene.roadsPath = folder.filePath(QStringLiteral("roads.shp"));
    project.scene.buildingsPath = folder.filePath(QStringLiteral("buildings.shp"));
    project.camera.yaw = 12.5f;
    project.camera.distance = 2.0f;
    project.opacity[1] = 0.5f;
    project.themeField[1] = QStringLiteral("usage");
    return project;
}

Vantrel3D::ProjectModel projectFileGltfModel(const QDir& folder)
{
    Vantrel3D::ProjectModel model;
    model.source = folder.filePath(QStringLiteral("models/house.glb"));
    model.longitude = 8.5;
    model.latitude = 47.3;
    model.height = 410.0;
    model.heading = 30.0;
    model.scale = 1.5;
    return model;
}

Vantrel3D::ProjectModel projectFileCityModel(const QDir& folder)
{
    Vantrel3D::ProjectModel model;
    model.source = folder.filePath(QStringLiteral("city/district.city.json"));
    Vantrel3D::CityJsonImportSettings settings;
    settings.axes = 1;
    settings.lod = QStringLiteral("2.2");
    model.cityJson = settings;
    return model;
}

Vantrel3D::SceneTimeFilter projectFileTimeFilter()
{
    Vantrel3D::SceneTimeFilter filter;
    filter.enabled = true;
    filter.instant = projectFileTime("2024-05-01T00:00:00Z");
    return filter;
}

Vantrel3D::WmsImagery projectFileWms()
{
    Vantrel3D::WmsImagery wms;
    wms.endpoint = QUrl(QStringLiteral("https://maps.example.com/wms"));
    wms.layer = QStringLiteral("roads");
    wms.attribution = QStringLiteral("Example maps");
    return wms;
}

Vantrel3D::WmtsImagery projectFileWmts()
{
    Vantrel3D::WmtsImagery wmts;
    wmts.endpoint = QUrl(QStringLiteral("https://maps.example.com/wmts"));
    wmts.layer = QStringLiteral("roads");
    wmts.style = QStringLiteral("default");
    wmts.matrixSet = QStringLiteral("GoogleMapsCompatible");
    return wmts;
}

Vantrel3D::QuantizedTerrainSettings projectFileTerrain()
{
    Vantrel3D::QuantizedTerrainSettings terrain;
    terrain.endpoint = QUrl(QStringLiteral("https://terrain.example.com/world/layer.json"));
    terrain.attribution = QStringLiteral("Example terrain");
    terrain.heightDatum = QStringLiteral("ellipsoidal");
    return terrain;
}

Vantrel3D::XyzImagery projectFileXyz()
{
    Vantrel3D::XyzImagery xyz;
    xyz.urlTemplate = QStringLiteral("https://tiles.example.com/{z}/{x}/{y}.png");
    xyz.attribution = QStringLiteral("Example tiles");
    return xyz;
}

// The smallest project that needs each feature version.
Project projectFileFixture(int version, const QDir& folder)
{
    Project project = projectFileBase(folder);
    const auto city = [&](const std::function<void(Vantrel3D::CityJsonImportSettings&)>& edit) {
        project.model = projectFileCityModel(folder);
        edit(*project.model->cityJson);
    };
    switch (version) {
    case 2:
        project.model = projectFileGltfModel(folder);
        break;
    case 3:
        project.pointCloud = Vantrel3D::PointCloudSettings{folder.filePath(QStringLiteral("scan.laz")),
                                                           QStringLiteral("EPSG:2056"), QStringLiteral("m"),
                                                           true, false, 2};
        break;
    case 4:
        project.model = projectFileGltfModel(folder);
        project.model->tileEcefTransform = {0.0, 2.0, 0.0, 0.0, -2.0, 0.0, 0.0, 0.0,
                                            0.0, 0.0, 2.0, 0.0, 4.2e6, 1.1e6, 4.6e6, 1.0};
        project.model->hasTileEcefTransform = true;
        break;
    case 5:
        project.tileset = folder.filePath(QStringLiteral("tiles/tileset.json"));
        break;
    case 6:
        project.tileset = QStringLiteral("https://tiles.example.com/city/tileset.json?key=a");
        break;
    case 7:
        project.tileset = QStringLiteral("https://tiles.example.com/city/tileset.json");
        project.tilesetOffline = true;
        break;
    case 8:
        project.timeFilter = projectFileTimeFilter();
        break;
    case 9:
        city([](auto&) {});
        break;
    case 10:
        city([](auto& s) { s.materialTheme = QStringLiteral("summer"); });
        break;
    case 11:
        city([](auto& s) { s.hiddenSurfaceTypes = {QStringLiteral("WallSurface")}; });
        break;
    case 12:
        city([](auto& s) { s.attributeField = QStringLiteral("function"); });
        break;
    case 13:
        city([](auto&) {});
        project.timeFilter = projectFileTimeFilter();
        break;
    case 14:
        city([](auto& s) { s.automaticLod = true; });
        break;
    case 15:
        city([](auto& s) { s.sourceCityGml = true; });
        break;
    case 16:
        project.booleanResult = QJsonObject{{QStringLiteral("operation"), QStringLiteral("union")},
                                            {QStringLiteral("volume"), 12.5}};
        break;
    case 17:
        project.tileset = folder.filePath(QStringLiteral("tiles/tileset.json"));
        project.tileFilterField = QStringLiteral("usage");
        project.tileColorField = QStringLiteral("height");
        break;
    case 18:
        project.globeWms = projectFileWms();
        break;
    case 19:
        project.globeWmts = projectFileWmts();
        break;
    case 20:
        project.globeTerrain = projectFileTerrain();
        break;
    case 21:
        project.globeXyz = projectFileXyz();
        break;
    case 22: {
        Vantrel3D::SceneTimeSeries series;
        series.title = QStringLiteral("Harbour build-out");
        series.samples = {{projectFileTime("2024-05-01T00:00:00Z"), folder.filePath(QStringLiteral("a.json"))},
                          {projectFileTime("2024-05-02T00:00:00Z"), folder.filePath(QStringLiteral("b.json"))}};
        series.end = projectFileTime("2024-05-03T00:00:00Z");
        series.instant = series.samples[0].time;
        project.timeSeries = series;
        project.timeFilter = projectFileTimeFilter();
        break;
    }
    default:
        break;
    }
    return project;
}

// Every member of a Project in a comparable form, the section codecs writing
// paths against the root folder.
QJsonObject projectFileImage(const Project& project)
{
    const QDir root(QStringLiteral("/"));
    Vantrel3D::ProjectDisplaySettings display;
    display.buildingHeight = project.scene.buildingHeight;
    display.terrainResolution = project.scene.terrainResolution;
    display.imageryVisible = project.imageryVisible;
    display.roadsVisible = project.roadsVisible;
    display.buildingsVisible = project.buildingsVisible;
    display.exaggeration = project.exaggeration;
    display.opacity = project.opacity;
    display.color = project.color;
    display.filter = project.filter;
    display.themeField = project.themeField;
    QJsonArray budgets;
    for (auto budget : project.scene.loadBudgets)
        budgets.append(double(budget));
    QJsonObject image{
        {"sceneId", project.scene.sceneId},
        {"paths", QJsonArray{project.scene.terrainPath, project.scene.imageryPath, project.scene.roadsPath,
                             project.scene.buildingsPath}},
        {"layers", project.scene.layerIds.size() == 4 ? QJsonValue(Vantrel3D::projectLayersJson(project.scene, root))
                                                      : QJsonValue()},
        {"height", Vantrel3D::projectHeightJson(project.scene.height, root)},
        {"heightFromProject", project.scene.heightFromProject},
        {"loadBudgets", budgets},
        {"display", Vantrel3D::projectDisplayJson(display)},
        {"camera", Vantrel3D::cameraStateJson(project.camera)},
        {"timeFilter", Vantrel3D::sceneTimeJson(project.timeFilter)},
        {"tileset", project.tileset},
        {"tilesetOffline", project.tilesetOffline},
        {"tileStyle", QJsonArray{project.tileFilterField, project.tileFilterContains, project.tileColorField}},
        {"analysisResults", project.analysisResults},
        {"booleanResult", project.booleanResult},
    };
    if (project.model)
        image.insert("model", Vantrel3D::modelProjectJson(*project.model, root));
    if (project.pointCloud)
        image.insert("pointCloud", Vantrel3D::pointProjectJson(*project.pointCloud, root));
    if (project.timeSeries)
        image.insert("timeSeries", project.timeSeries->json(root));
    if (project.globeXyz)
        image.insert("globeXyz", project.globeXyz->json());
    if (project.globeTerrain)
        image.insert("globeTerrain", project.globeTerrain->json());
    if (project.globeWmts)
        image.insert("globeWmts", project.globeWmts->json());
    if (project.globeWms)
        image.insert("globeWms", project.globeWms->json());
    return image;
}

QByteArray projectFileRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void projectFileStore(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QJsonObject projectFileObject(const QString& path)
{
    return QJsonDocument::fromJson(projectFileRead(path)).object();
}

void projectFileStoreObject(const QString& path, const QJsonObject& object)
{
    projectFileStore(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// The message of a read, "" on success.
std::string projectFileReadError(const QString& path)
{
    Project project;
    QString error;
    if (readProject(path, project, error))
        return {};
    return error.toStdString();
}

std::string projectFileWriteError(const QString& path, const Project& project)
{
    QString error;
    if (writeProject(path, project, error))
        return {};
    return error.toStdString();
}

class ProjectFileTest : public ::testing::Test {
protected:
    QString filePath(const QString& name) const { return QDir(m_folder.path()).filePath(name); }
    QDir folder() const { return QDir(m_folder.path()); }

    // Writes the fixture of `version` and returns its top-level object.
    QJsonObject fixtureObject(int version, const QString& name = QStringLiteral("fixture.json"))
    {
        QString error;
        EXPECT_TRUE(writeProject(filePath(name), projectFileFixture(version, folder()), error)) << error.toStdString();
        return projectFileObject(filePath(name));
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST(ProjectRecord, Defaults)
{
    const Project project;
    EXPECT_EQ(project.camera.yaw, 35.0f);
    EXPECT_EQ(project.camera.pitch, 45.0f);
    EXPECT_EQ(project.camera.distance, 4.0f);
    EXPECT_EQ(project.camera.x, 0.0f);
    EXPECT_FALSE(project.timeFilter.enabled);
    EXPECT_EQ(project.timeFilter.fromField, "valid_from");
    EXPECT_EQ(project.timeFilter.toField, "valid_to");
    EXPECT_TRUE(project.tileset.isEmpty());
    EXPECT_FALSE(project.tilesetOffline);
    EXPECT_FALSE(project.model || project.pointCloud || project.timeSeries || project.globeXyz
                 || project.globeTerrain || project.globeWmts || project.globeWms);
    EXPECT_TRUE(project.analysisResults.isEmpty());
    EXPECT_TRUE(project.booleanResult.isEmpty());
    EXPECT_TRUE(project.imageryVisible && project.roadsVisible && project.buildingsVisible);
    EXPECT_EQ(project.exaggeration, 1.0f);
    EXPECT_EQ(project.opacity, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(project.color[0].isValid() || project.color[1].isValid());
    EXPECT_EQ(project.scene.terrainResolution, Vantrel3D::SceneOptions().terrainResolution);
}

TEST(ProjectRecord, MoveAssignmentWithoutModelClearsTarget)
{
    Project target = projectFileFixture(9, QDir(QStringLiteral("/srv/p")));
    ASSERT_TRUE(target.model && target.model->cityJson);
    Project source;
    target = std::move(source);
    EXPECT_FALSE(target.model.has_value());
}

TEST_F(ProjectFileTest, RoundTripPerFeatureVersion)
{
    ASSERT_TRUE(m_folder.isValid());
    for (int version = 1; version <= 22; ++version) {
        SCOPED_TRACE(version);
        const QString path = filePath(QStringLiteral("v%1.json").arg(version));
        const Project written = projectFileFixture(version, folder());
        QString error = QStringLiteral("stale");
        ASSERT_TRUE(writeProject(path, written, error)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        QJsonObject object = projectFileObject(path);
        EXPECT_EQ(object.value("version"), QJsonValue(version));

        Project read;
        ASSERT_TRUE(readProject(path, read, error)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_TRUE(read.scene.heightFromProject);
        EXPECT_TRUE(QDir::isAbsolutePath(read.scene.terrainPath));
        Project expected = written;
        expected.scene.heightFromProject = true;
        EXPECT_EQ(projectFileImage(read), projectFileImage(expected))
            << QJsonDocument(projectFileImage(read)).toJson().toStdString();
    }
}

TEST_F(ProjectFileTest, VersionOneLowerFailsWithRowMessage)
{
    const char* const messages[23] = {
        nullptr,
        nullptr,
        "Model record requires project version 2 or later.",
        "Point cloud requires project version 3 or later.",
        "Tile placement requires project version 4.",
        "Invalid automatic tileset project",
        "Invalid remote tileset URL",
        "Invalid offline tileset setting",
        "Time filter requires project version 8.",
        "CityJSON requires project version 9",
        "Explicit CityJSON themes require project version 10",
        "CityJSON surface filters require project version 11",
        "CityJSON attribute/time filter requires project version 12",
        "Shared CityJSON time requires project version 13",
        "Automatic CityJSON LoD requires project version 14",
        "CityGML source requires project version 15",
        "Boolean result requires project version 16",
        "Tile style requires a tileset and project version 17.",
        "WMS source requires project version 18",
        "WMTS source requires version 19 and no WMS source",
        "Terrain source requires version 20 and local/default imagery",
        "XYZ requires project 21 and a single globe source",
        "Time series requires project 22",
    };
    for (int version = 2; version <= 22; ++version) {
        SCOPED_TRACE(version);
        QJsonObject object = fixtureObject(version);
        object.insert("version", version - 1);
        const QString path = filePath(QStringLiteral("lower.json"));
        projectFileStoreObject(path, object);
        EXPECT_EQ(projectFileReadError(path), messages[version]);
    }
}

TEST_F(ProjectFileTest, ReadEdgeCases)
{
    const QString longText(2049, QLatin1Char('s'));
    const auto set = [](const char* key, const QJsonValue& value) {
        return [key, value](QJsonObject& o) { o.insert(QLatin1String(key), value); };
    };
    const auto drop = [](const char* key) { return [key](QJsonObject& o) { o.remove(QLatin1String(key)); }; };
    const auto both = [](std::function<void(QJsonObject&)> a, std::function<void(QJsonObject&)> b) {
        return [a, b](QJsonObject& o) { a(o); b(o); };
    };
    const QJsonObject wms = projectFileWms().json();
    const QJsonObject wmts = projectFileWmts().json();
    const QJsonObject terrain = projectFileTerrain().json();
    const QJsonObject gltf = Vantrel3D::modelProjectJson(projectFileGltfModel(folder()), folder());
    QJsonArray noTerrainLayers = fixtureObject(1).value("layers").toArray();
    for (qsizetype i = 0; i < noTerrainLayers.size(); ++i) {
        QJsonObject layer = noTerrainLayers[i].toObject();
        layer.insert("source", QString());
        noTerrainLayers[i] = layer;
    }
    const auto style = [](const QJsonValue& filterField) {
        return QJsonObject{{"filterField", filterField}, {"contains", "x"}, {"colorField", ""}};
    };
    QJsonObject noContains = style("usage");
    noContains.remove("contains");
    QJsonObject disabledTime = Vantrel3D::sceneTimeJson(projectFileTimeFilter());
    disabledTime.insert("enabled", false);

    const struct {
        const char* name;
        int fixture;
        std::function<void(QJsonObject&)> edit;
        std::string message;
    } cases[] = {
        {"format case", 1, set("format", "vantrel3d"), "Unsupported project format/version."},
        {"format missing", 1, drop("format"), "Unsupported project format/version."},
        {"version 23", 1, set("version", 23), "Unsupported project format/version."},
        {"version 0", 1, set("version", 0), "Unsupported project format/version."},
        {"version 5.5", 1, set("version", 5.5), "Unsupported project format/version."},
        {"version string", 1, set("version", "5"), "Unsupported project format/version."},
        {"version missing", 1, drop("version"), "Unsupported project format/version."},
        {"version 5.0", 5, set("version", 5.0), ""},
        {"larger version", 2, set("version", 22), ""},
        {"time filter at v1", 8, set("version", 1), "Time filter requires project version 8."},
        {"time filter at v8", 1, both(set("version", 8), set("timeFilter", Vantrel3D::sceneTimeJson(projectFileTimeFilter()))), ""},
        {"series with disabled filter", 22, set("timeFilter", disabledTime), "Timeline and common time must match"},
        {"series without filter", 22, drop("timeFilter"), "Timeline and common time must match"},
        {"xyz with wms", 21, set("globeWms", wms), "XYZ requires project 21 and a single globe source"},
        {"terrain with wmts", 20, both(set("globeWmts", wmts), set("version", 22)),
         "Terrain source requires version 20 and local/default imagery"},
        {"wmts with wms", 19, both(set("globeWms", wms), set("version", 22)),
         "WMTS source requires version 19 and no WMS source"},
        {"xyz with terrain", 21, set("globeTerrain", terrain), "XYZ requires project 21 and a single globe source"},
        {"remote tileset at v5", 5, set("tileset", "https://tiles.example.com/tileset.json"), "Invalid remote tileset URL"},
        {"tileset user info", 6, set("tileset", "https://u:p@tiles.example.com/tileset.json"), "Invalid remote tileset URL"},
        {"tileset fragment", 6, set("tileset", "https://tiles.example.com/tileset.json#top"), "Invalid remote tileset URL"},
        {"tileset no host", 6, set("tileset", "https:///tileset.json"), "Invalid remote tileset URL"},
        {"http tileset", 6, set("tileset", "http://tiles.example.com/tileset.json"), ""},
        {"empty tileset", 5, set("tileset", ""), "Invalid automatic tileset project"},
        {"tileset number", 5, set("tileset", 5), "Invalid automatic tileset project"},
        {"tileset with model", 5, set("model", gltf), "Invalid automatic tileset project"},
        {"tileset exaggeration 2", 5, set("exaggeration", 2), "Invalid automatic tileset project"},
        {"offline false local", 5, both(set("tilesetOffline", false), set("version", 22)), "Invalid offline tileset setting"},
        {"offline not boolean", 7, set("tilesetOffline", "true"), "Invalid offline tileset setting"},
        {"offline at v6", 7, set("version", 6), "Invalid offline tileset setting"},
        {"offline without tileset", 1, both(set("tilesetOffline", true), set("version", 22)),
         "Offline setting requires a tileset"},
        {"style 2048", 17, set("tileFeatureStyle", style(QString(2048, QLatin1Char('s')))), ""},
        {"style 2049", 17, set("tileFeatureStyle", style(longText)), "Invalid tile style string."},
        {"style member missing", 17, set("tileFeatureStyle", noContains), "Invalid tile style string."},
        {"style member number", 17, set("tileFeatureStyle", style(4)), "Invalid tile style string."},
        {"style array", 17, set("tileFeatureStyle", QJsonArray()), "Tile style requires a tileset and project version 17."},
        {"style without tileset", 17, drop("tileset"), "Tile style requires a tileset and project version 17."},
        {"tile transform at v3", 4, set("version", 3), "Tile placement requires project version 4."},
        {"model at v1", 2, set("version", 1), "Model record requires project version 2 or later."},
        {"model without terrain", 2, set("layers", noTerrainLayers), "A placed model requires a DEM scene."},
        {"point cloud without terrain", 3, set("layers", noTerrainLayers), "A point cloud requires a DEM scene."},
        {"CityGML at v14", 15, set("version", 14), "CityGML source requires project version 15"},
        {"shared time at v12", 13, set("version", 12), "Shared CityJSON time requires project version 13"},
        {"empty Boolean record", 16, set("booleanResult", QJsonObject()), "Empty Boolean project record"},
        {"Boolean array", 16, set("booleanResult", QJsonArray()), "Boolean result requires project version 16"},
        {"analysis list object", 1, set("analysisResults", QJsonObject()), "Invalid saved analysis list."},
        {"analysis list missing", 1, drop("analysisResults"), ""},
        {"appearance missing", 1, drop("appearance"), ""},
        {"unknown key", 1, set("comment", "ignored"), ""},
        {"camera missing", 1, drop("camera"), "(section)"},
    };
    const QString path = filePath(QStringLiteral("edge.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = fixtureObject(c.fixture);
        c.edit(object);
        projectFileStoreObject(path, object);
        const std::string error = projectFileReadError(path);
        if (c.message == "(section)")
            EXPECT_FALSE(error.empty());
        else
            EXPECT_EQ(error, c.message);
    }
}

TEST_F(ProjectFileTest, TilesetPathsAndUrls)
{
    const QString path = filePath(QStringLiteral("tiles.json"));
    QJsonObject object = fixtureObject(5);
    EXPECT_EQ(object.value("tileset").toString(), "tiles/tileset.json");
    object.insert("tileset", "other/tileset.json");
    projectFileStoreObject(path, object);
    Project project;
    QString error;
    ASSERT_TRUE(readProject(path, project, error)) << error.toStdString();
    EXPECT_EQ(project.tileset, folder().absoluteFilePath("other/tileset.json"));

    const QString url = QStringLiteral("https://tiles.example.com/a%20b/tileset.json?key=K&x=1");
    object.insert("tileset", url);
    object.insert("version", 6);
    projectFileStoreObject(path, object);
    ASSERT_TRUE(readProject(path, project, error)) << error.toStdString();
    EXPECT_EQ(project.tileset, url);
    EXPECT_FALSE(project.tilesetOffline);
}

TEST_F(ProjectFileTest, FileLevelReadFailures)
{
    EXPECT_EQ(projectFileReadError(filePath("missing.json")), "Cannot read project file.");
    EXPECT_EQ(projectFileReadError(m_folder.path()), "Cannot read project file.");

    const QString empty = filePath("empty.json");
    projectFileStore(empty, QByteArray());
    EXPECT_EQ(projectFileReadError(empty), "Invalid project JSON.");
    const QString array = filePath("array.json");
    projectFileStore(array, "[1, 2]");
    EXPECT_EQ(projectFileReadError(array), "Invalid project JSON.");
    const QString broken = filePath("broken.json");
    projectFileStore(broken, "{\"format\": \"Vantrel3D\",");
    EXPECT_EQ(projectFileReadError(broken), "Invalid project JSON.");

    // A FIFO would block and a device never ends: neither is read.
    const QString fifo = filePath("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(projectFileReadError(fifo), "Cannot read project file.");
    const QString zero = filePath("zero.json");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    EXPECT_EQ(projectFileReadError(zero), "Cannot read project file.");
}

TEST_F(ProjectFileTest, SizeLimitBeforeParsing)
{
    constexpr qsizetype limit = 8388608;
    // A valid project padded to exactly the limit with spaces after the object.
    fixtureObject(1);
    QByteArray bytes = projectFileRead(filePath("fixture.json"));
    ASSERT_LT(bytes.size(), limit);
    bytes.append(QByteArray(limit - bytes.size(), ' '));
    const QString exact = filePath("exact.json");
    projectFileStore(exact, bytes);
    EXPECT_EQ(projectFileReadError(exact), "");

    bytes.append('x');
    const QString over = filePath("over.json");
    projectFileStore(over, bytes);
    EXPECT_EQ(projectFileReadError(over), "Project exceeds 8 MiB size limit.");
}

TEST_F(ProjectFileTest, FailedReadLeavesRecordAndReadReplacesIt)
{
    Project held = projectFileFixture(4, folder());
    held.scene.loadBudgets[0] = 7;
    const QJsonObject before = projectFileImage(held);

    const QString path = filePath("bad.json");
    QJsonObject object = fixtureObject(13);
    object.insert("version", 12);
    projectFileStoreObject(path, object);
    QString error;
    EXPECT_FALSE(readProject(path, held, error));
    EXPECT_EQ(error, "Shared CityJSON time requires project version 13");
    EXPECT_EQ(projectFileImage(held), before);

    ASSERT_TRUE(readProject(filePath("fixture.json"), held, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    Project expected = projectFileFixture(13, folder());
    expected.scene.heightFromProject = true;
    EXPECT_EQ(projectFileImage(held), projectFileImage(expected));

    // No "model" in the file: the record's model goes.
    fixtureObject(1);
    ASSERT_TRUE(readProject(filePath("fixture.json"), held, error)) << error.toStdString();
    EXPECT_FALSE(held.model.has_value());
    EXPECT_FALSE(held.timeFilter.enabled);
}

TEST_F(ProjectFileTest, WrittenVersionsAndKeys)
{
    const QString path = filePath("written.json");
    QString error;
    Project project = projectFileBase(folder());
    ASSERT_TRUE(writeProject(path, project, error)) << error.toStdString();
    QJsonObject object = projectFileObject(path);
    EXPECT_EQ(object.value("version"), QJsonValue(1));
    EXPECT_EQ(object.value("analysisResults"), QJsonValue(QJsonArray()));
    EXPECT_EQ(object.value("format"), QJsonValue("Vantrel3D"));
    for (const char* key : {"model", "pointCloud", "tileset", "tilesetOffline", "timeFilter", "booleanResult",
                            "tileFeatureStyle", "globeWms", "globeWmts", "globeTerrain", "globeXyz", "timeSeries"})
        EXPECT_FALSE(object.contains(QLatin1String(key))) << key;

    // Indented, one member per line, keys ascending.
    const QByteArray bytes = projectFileRead(path);
    EXPECT_TRUE(bytes.contains("\n    \"analysisResults\": [\n    ],\n    \"appearance\""));

    project.model = projectFileGltfModel(folder());
    project.pointCloud = projectFileFixture(3, folder()).pointCloud;
    ASSERT_TRUE(writeProject(path, project, error)) << error.toStdString();
    EXPECT_EQ(projectFileObject(path).value("version"), QJsonValue(3));
    project.model = projectFileFixture(4, folder()).model;
    ASSERT_TRUE(writeProject(path, project, error)) << error.toStdString();
    EXPECT_EQ(projectFileObject(path).value("version"), QJsonValue(4));

    project = projectFileFixture(21, folder());
    ASSERT_TRUE(writeProject(path, project, error)) << error.toStdString();
    EXPECT_EQ(projectFileObject(path).value("version"), QJsonValue(21));

    // Offline without a tileset writes neither key and reads back false.
    project = projectFileBase(folder());
    project.tilesetOffline = true;
    ASSERT_TRUE(writeProject(path, project, error)) << error.toStdString();
    object = projectFileObject(path);
    EXPECT_FALSE(object.contains("tileset"));
    EXPECT_FALSE(object.contains("tilesetOffline"));
    EXPECT_EQ(object.value("version"), QJsonValue(1));
    Project read;
    ASSERT_TRUE(readProject(path, read, error)) << error.toStdString();
    EXPECT_FALSE(read.tilesetOffline);

    // A local tileset is stored relative to the project folder; a remote one
    // with offline set as given, with "tilesetOffline": true.
    project.tilesetOffline = false;
    project.tileset = folder().filePath("tiles/tileset.json");
    ASSERT_TRUE(writeProject(path, project, error)) << error.toStdString();
    EXPECT_EQ(projectFileObject(path).value("tileset"), QJsonValue("tiles/tileset.json"));
    project = projectFileFixture(7, folder());
    ASSERT_TRUE(writeProject(path, project, error)) << error.toStdString();
    object = projectFileObject(path);
    EXPECT_EQ(object.value("tilesetOffline"), QJsonValue(true));
    EXPECT_EQ(object.value("version"), QJsonValue(7));
}

TEST_F(ProjectFileTest, WriteFailures)
{
    const auto edited = [&](int fixture, const std::function<void(Project&)>& edit) {
        Project project = projectFileFixture(fixture, folder());
        edit(project);
        return project;
    };
    const auto disabledSeries = [](Project& p) { p.timeFilter.enabled = false; };
    const struct {
        const char* name;
        Project project;
        std::string message;
    } cases[] = {
        {"default record", Project(), "No scene to save."},
        {"three layers", edited(1, [](Project& p) { p.scene.layerIds.removeLast(); }), "No scene to save."},
        {"no scene id", edited(1, [](Project& p) { p.scene.sceneId.clear(); }), "No scene to save."},
        {"layers without terrain", edited(1, [](Project& p) { p.scene.terrainPath.clear(); }),
         "Layers require a DEM surface."},
        {"model without terrain", edited(2, [](Project& p) {
             p.scene.terrainPath.clear();
             p.scene.imageryPath.clear();
             p.scene.roadsPath.clear();
             p.scene.buildingsPath.clear();
         }), "A placed model requires a DEM scene."},
        {"point cloud without terrain", edited(3, [](Project& p) {
             p.scene.terrainPath.clear();
             p.scene.imageryPath.clear();
             p.scene.roadsPath.clear();
             p.scene.buildingsPath.clear();
         }), "A point cloud requires a DEM scene."},
        {"tileset with model", edited(5, [&](Project& p) { p.model = projectFileGltfModel(folder()); }),
         "Automatic tiles require a DEM, height scale 1 and no separate model"},
        {"tileset exaggeration", edited(6, [](Project& p) { p.exaggeration = 2.0f; }),
         "Automatic tiles require a DEM, height scale 1 and no separate model"},
        {"offline local tileset", edited(5, [](Project& p) { p.tilesetOffline = true; }),
         "Offline mode requires HTTP(S) tileset"},
        {"tileset fragment", edited(6, [](Project& p) { p.tileset += QStringLiteral("#x"); }),
         "Invalid remote tileset URL"},
        {"tileset user info", edited(6, [](Project& p) { p.tileset = QStringLiteral("https://me@tiles.example.com/t.json"); }),
         "Invalid remote tileset URL"},
        {"style 2049", edited(17, [](Project& p) { p.tileColorField = QString(2049, QLatin1Char('c')); }),
         "Tile style strings exceed 2048 characters."},
        {"style without tileset", edited(17, [](Project& p) { p.tileset.clear(); }),
         "Tile style requires a tileset source."},
        {"wms and wmts", edited(19, [](Project& p) { p.globeWms = projectFileWms(); }), "Choose one globe imagery source"},
        {"terrain and wms", edited(20, [](Project& p) { p.globeWms = projectFileWms(); }),
         "Quantized terrain currently requires local/default imagery"},
        {"xyz and terrain", edited(21, [](Project& p) { p.globeTerrain = projectFileTerrain(); }),
         "Choose one globe source"},
        {"series with disabled filter", edited(22, disabledSeries), "Timeline and common time must match"},
        {"series at another instant", edited(22, [](Project& p) { p.timeFilter.instant = p.timeFilter.instant.addDays(1); }),
         "Timeline and common time must match"},
        {"oversized", edited(16, [](Project& p) { p.booleanResult.insert("blob", QString(8388608, QLatin1Char('b'))); }),
         "Project exceeds 8 MiB size limit."},
    };
    const QString path = filePath("kept.json");
    fixtureObject(1, "kept.json");
    const QByteArray before = projectFileRead(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(writeProject(path, c.project, error));
        EXPECT_EQ(error.toStdString(), c.message);
        EXPECT_EQ(projectFileRead(path), before);
    }
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.json"});
}

TEST_F(ProjectFileTest, FailedSaveKeepsExistingFile)
{
    const QString path = filePath("kept.json");
    fixtureObject(1, "kept.json");
    const QByteArray before = projectFileRead(path);
    const Project project = projectFileFixture(16, folder());

    EXPECT_EQ(projectFileWriteError(filePath("absent/kept.json"), project),
              "Cannot save project. Existing file preserved.");

    // A short write (here a file size limit) must not commit a truncated file.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string shortWrite = projectFileWriteError(path, project);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(shortWrite, "Cannot save project. Existing file preserved.");
    EXPECT_EQ(projectFileRead(path), before);

    // A folder that cannot be written (root writes anyway).
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0555), 0);
        EXPECT_EQ(projectFileWriteError(path, project), "Cannot save project. Existing file preserved.");
        ::chmod(QFile::encodeName(m_folder.path()).constData(), 0700);
        EXPECT_EQ(projectFileRead(path), before);
    }
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.json"});

    EXPECT_EQ(projectFileWriteError(path, project), "");
    EXPECT_NE(projectFileRead(path), before);
}
