#include "viewer3d/project/ProjectFile.h"

#include "core/foundation/serialization/PlainFileSource.h"
#include "core/foundation/serialization/SavedFile.h"
#include "viewer3d/scene/AnalysisResults.h"
#include "viewer3d/project/ProjectDisplay.h"
#include "viewer3d/project/ProjectHeight.h"
#include "viewer3d/scene/ProjectJsonHelpers.h"
#include "viewer3d/project/ProjectLayers.h"
#include "viewer3d/models/TileFeatureStyle.h"
#include "core/foundation/serialization/JsonText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr qint64 kProjectFileMax = 8388608;
constexpr int kProjectVersionMax = 22;
constexpr qsizetype kTileStyleStringMax = 2048;

const QLatin1String kProjectFormat("Vantrel3D");

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QDir projectFolder(const QString& path)
{
    return QDir(QFileInfo(path).absolutePath());
}

// At most one byte more than the limit, and only from a regular file, so a
// FIFO, a device or a growing file cannot defeat the limit.
QByteArray readProjectBytes(const QString& path)
{
    QFile file;
    if (!Vantrel::Core::Serialization::PlainFileSource::open(file, path))
        fail("Cannot read project file.");
    const QByteArray bytes = file.read(kProjectFileMax + 1);
    if (bytes.size() > kProjectFileMax)
        fail("Project exceeds 8 MiB size limit.");
    if (file.error() != QFileDevice::NoError)
        fail("Cannot read project file.");
    return bytes;
}

// A JSON number equal to a whole feature version, else 0.
int projectVersion(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!(number >= 1.0 && number <= kProjectVersionMax) || std::floor(number) != number)
        return 0;
    return int(number);
}

bool isRemoteTileset(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isValidRemoteTileset(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasFragment();
}

bool hasTimeSettings(const SceneTimeFilter& filter)
{
    return filter.enabled || filter.instant.isValid();
}

ProjectDisplaySettings displaySettings(const Project& project)
{
    ProjectDisplaySettings display;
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
    return display;
}

void storeDisplaySettings(const ProjectDisplaySettings& display, Project& project)
{
    project.scene.buildingHeight = display.buildingHeight;
    project.scene.terrainResolution = display.terrainResolution;
    project.imageryVisible = display.imageryVisible;
    project.roadsVisible = display.roadsVisible;
    project.buildingsVisible = display.buildingsVisible;
    project.exaggeration = display.exaggeration;
    project.opacity = display.opacity;
    project.color = display.color;
    project.filter = display.filter;
    project.themeField = display.themeField;
}

// The version-gated reads of the CityJSON settings, most demanding first.
void checkCityJsonVersion(const CityJsonImportSettings& city, const SceneTimeFilter& projectTime, int version)
{
    if (city.sourceCityGml && version < 15)
        fail("CityGML source requires project version 15");
    if (city.automaticLod && version < 14)
        fail("Automatic CityJSON LoD requires project version 14");
    if (projectTime.enabled && version < 13)
        fail("Shared CityJSON time requires project version 13");
    if ((!city.attributeField.isEmpty() || !city.attributeContains.isEmpty() || hasTimeSettings(city.timeFilter))
        && version < 12)
        fail("CityJSON attribute/time filter requires project version 12");
    if (!city.hiddenSurfaceTypes.isEmpty() && version < 11)
        fail("CityJSON surface filters require project version 11");
    if ((!city.materialTheme.isEmpty() || !city.textureTheme.isEmpty()) && version < 10)
        fail("Explicit CityJSON themes require project version 10");
}

int cityJsonVersion(const CityJsonImportSettings& city, const SceneTimeFilter& projectTime)
{
    int version = 9;
    if (!city.materialTheme.isEmpty() || !city.textureTheme.isEmpty())
        version = 10;
    if (!city.hiddenSurfaceTypes.isEmpty())
        version = 11;
    if (!city.attributeField.isEmpty() || !city.attributeContains.isEmpty() || hasTimeSettings(city.timeFilter))
        version = 12;
    if (projectTime.enabled)
        version = 13;
    if (city.automaticLod)
        version = 14;
    if (city.sourceCityGml)
        version = 15;
    return version;
}

void readTileset(const QJsonObject& top, int version, const QDir& folder, Project& project)
{
    const QJsonValue value = top.value(QLatin1String("tileset"));
    const QString text = value.toString();
    if (version < 5 || !value.isString() || text.isEmpty() || top.contains(QLatin1String("model"))
        || project.scene.terrainPath.isEmpty() || project.exaggeration != 1.0f)
        fail("Invalid automatic tileset project");
    const QUrl url(text, QUrl::TolerantMode);
    const bool remote = isRemoteTileset(url);
    if (remote && (version < 6 || !isValidRemoteTileset(url)))
        fail("Invalid remote tileset URL");
    project.tileset = remote ? text : resolvedProjectPath(folder, text);

    const QJsonValue offline = top.value(QLatin1String("tilesetOffline"));
    if (offline.isUndefined())
        return;
    if (version < 7 || !remote || !offline.isBool())
        fail("Invalid offline tileset setting");
    project.tilesetOffline = offline.toBool();
}

void readModel(const QJsonValue& value, int version, const QDir& folder, Project& project)
{
    const QJsonObject model = value.toObject();
    if (model.contains(QLatin1String("tileEcefTransform")) && version < 4)
        fail("Tile placement requires project version 4.");
    if (version < 2)
        fail("Model record requires project version 2 or later.");
    if (project.scene.terrainPath.isEmpty())
        fail("A placed model requires a DEM scene.");
    if (model.contains(QLatin1String("cityJson")) && version < 9)
        fail("CityJSON requires project version 9");
    project.model = readProjectModel(value, folder);
    if (project.model->cityJson)
        checkCityJsonVersion(*project.model->cityJson, project.timeFilter, version);
}

Project readProjectDocument(const QString& path)
{
    const QByteArray bytes = readProjectBytes(path);
    QJsonParseError parseError;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        fail("Invalid project JSON.");
    const QJsonObject top = document.object();
    const auto has = [&top](const char* key) { return top.contains(QLatin1String(key)); };
    const auto valueOf = [&top](const char* key) { return top.value(QLatin1String(key)); };

    const int version = projectVersion(valueOf("version"));
    if (valueOf("format") != QJsonValue(kProjectFormat) || version == 0)
        fail("Unsupported project format/version.");
    if (has("timeFilter") && version < 8)
        fail("Time filter requires project version 8.");

    Project project;
    project.timeFilter = readSceneTimeJson(valueOf("timeFilter"));
    const QDir folder = projectFolder(path);

    if (has("timeSeries")) {
        if (version < 22)
            fail("Time series requires project 22");
        project.timeSeries = SceneTimeSeries::fromJson(valueOf("timeSeries"), folder);
        if (!project.timeFilter.enabled || project.timeFilter.instant != project.timeSeries->instant)
            fail("Timeline and common time must match");
    }
    if (has("globeXyz")) {
        if (version < 21 || has("globeTerrain") || has("globeWms") || has("globeWmts"))
            fail("XYZ requires project 21 and a single globe source");
        project.globeXyz = XyzImagery::fromJson(valueOf("globeXyz"));
    }
    if (has("globeTerrain")) {
        if (version < 20 || has("globeWms") || has("globeWmts"))
            fail("Terrain source requires version 20 and local/default imagery");
        project.globeTerrain = QuantizedTerrainSettings::fromJson(valueOf("globeTerrain"));
    }
    if (has("globeWmts")) {
        if (version < 19 || has("globeWms"))
            fail("WMTS source requires version 19 and no WMS source");
        project.globeWmts = WmtsImagery::fromJson(valueOf("globeWmts"));
    }
    if (has("globeWms")) {
        if (version < 18)
            fail("WMS source requires project version 18");
        project.globeWms = WmsImagery::fromJson(valueOf("globeWms"));
    }

    project.scene = readProjectLayers(top, folder);
    project.scene.heightFromProject = true;
    project.scene.height = readProjectHeight(valueOf("height"), folder);
    storeDisplaySettings(readProjectDisplay(top), project);
    project.camera = readCameraStateJson(valueOf("camera"));

    if (has("booleanResult")) {
        const QJsonValue value = valueOf("booleanResult");
        if (version < 16 || !value.isObject())
            fail("Boolean result requires project version 16");
        if (value.toObject().isEmpty())
            fail("Empty Boolean project record");
        project.booleanResult = value.toObject();
    }
    if (has("analysisResults")) {
        const QJsonValue value = valueOf("analysisResults");
        if (!value.isArray())
            fail("Invalid saved analysis list.");
        validateAnalysisResults(value.toArray());
        project.analysisResults = value.toArray();
    }
    if (has("tileset"))
        readTileset(top, version, folder, project);
    else if (has("tilesetOffline"))
        fail("Offline setting requires a tileset");
    if (has("tileFeatureStyle")) {
        const QJsonValue value = valueOf("tileFeatureStyle");
        if (version < 17 || project.tileset.isEmpty() || !value.isObject())
            fail("Tile style requires a tileset and project version 17.");
        const QJsonObject style = value.toObject();
        project.tileFilterField = readTileStyleString(style, QStringLiteral("filterField"));
        project.tileFilterContains = readTileStyleString(style, QStringLiteral("contains"));
        project.tileColorField = readTileStyleString(style, QStringLiteral("colorField"));
    }
    if (has("model"))
        readModel(valueOf("model"), version, folder, project);
    if (has("pointCloud")) {
        if (version < 3)
            fail("Point cloud requires project version 3 or later.");
        if (project.scene.terrainPath.isEmpty())
            fail("A point cloud requires a DEM scene.");
        project.pointCloud = readProjectPoint(valueOf("pointCloud"), folder);
    }
    return project;
}

void writeTileset(const Project& project, const QDir& folder, QJsonObject& top, int& version)
{
    if (project.model || project.scene.terrainPath.isEmpty() || project.exaggeration != 1.0f)
        fail("Automatic tiles require a DEM, height scale 1 and no separate model");
    const QUrl url(project.tileset, QUrl::TolerantMode);
    if (!isRemoteTileset(url)) {
        if (project.tilesetOffline)
            fail("Offline mode requires HTTP(S) tileset");
        top.insert(QStringLiteral("tileset"), storedProjectPath(folder, project.tileset));
        version = 5;
        return;
    }
    if (!isValidRemoteTileset(url))
        fail("Invalid remote tileset URL");
    top.insert(QStringLiteral("tileset"), project.tileset);
    version = 6;
    if (project.tilesetOffline) {
        top.insert(QStringLiteral("tilesetOffline"), true);
        version = 7;
    }
}

QByteArray projectDocument(const QString& path, const Project& project)
{
    const SceneOptions& scene = project.scene;
    const QDir folder = projectFolder(path);
    // Refuses a project without a scene identity, four layer identities or,
    // with layer sources, a terrain.
    const QJsonArray layers = projectLayersJson(scene, folder);
    int version = 1;
    QJsonObject top{
        {QStringLiteral("format"), QString(kProjectFormat)},
        {QStringLiteral("sceneId"), scene.sceneId},
        {QStringLiteral("layers"), layers},
        {QStringLiteral("height"), projectHeightJson(scene.height, folder)},
        {QStringLiteral("camera"), cameraStateJson(project.camera)},
    };
    const QJsonObject display = projectDisplayJson(displaySettings(project));
    for (auto it = display.begin(); it != display.end(); ++it)
        top.insert(it.key(), it.value());
    validateAnalysisResults(project.analysisResults);
    top.insert(QStringLiteral("analysisResults"), project.analysisResults);

    if (project.model) {
        if (scene.terrainPath.isEmpty())
            fail("A placed model requires a DEM scene.");
        top.insert(QStringLiteral("model"), modelProjectJson(*project.model, folder));
        version = 2;
    }
    if (project.pointCloud) {
        if (scene.terrainPath.isEmpty())
            fail("A point cloud requires a DEM scene.");
        top.insert(QStringLiteral("pointCloud"), pointProjectJson(*project.pointCloud, folder));
        version = 3;
    }
    if (project.model && project.model->hasTileEcefTransform)
        version = 4;
    if (!project.tileset.isEmpty())
        writeTileset(project, folder, top, version);
    if (hasTimeSettings(project.timeFilter)) {
        top.insert(QStringLiteral("timeFilter"), sceneTimeJson(project.timeFilter));
        version = 8;
    }
    if (project.model && project.model->cityJson)
        version = cityJsonVersion(*project.model->cityJson, project.timeFilter);
    if (!project.booleanResult.isEmpty()) {
        top.insert(QStringLiteral("booleanResult"), project.booleanResult);
        version = 16;
    }
    const std::array<const QString*, 3> style = {&project.tileFilterField, &project.tileFilterContains,
                                                 &project.tileColorField};
    if (std::any_of(style.begin(), style.end(), [](const QString* s) { return s->size() > kTileStyleStringMax; }))
        fail("Tile style strings exceed 2048 characters.");
    if (std::any_of(style.begin(), style.end(), [](const QString* s) { return !s->isEmpty(); })) {
        if (project.tileset.isEmpty())
            fail("Tile style requires a tileset source.");
        top.insert(QStringLiteral("tileFeatureStyle"),
                   QJsonObject{{QStringLiteral("filterField"), project.tileFilterField},
                               {QStringLiteral("contains"), project.tileFilterContains},
                               {QStringLiteral("colorField"), project.tileColorField}});
        version = 17;
    }
    if (project.globeWms) {
        top.insert(QStringLiteral("globeWms"), project.globeWms->json());
        version = 18;
    }
    if (project.globeWmts) {
        if (project.globeWms)
            fail("Choose one globe imagery source");
        top.insert(QStringLiteral("globeWmts"), project.globeWmts->json());
        version = 19;
    }
    if (project.globeTerrain) {
        if (project.globeWms || project.globeWmts)
            fail("Quantized terrain currently requires local/default imagery");
        top.insert(QStringLiteral("globeTerrain"), project.globeTerrain->json());
        version = 20;
    }
    if (project.globeXyz) {
        if (project.globeWms || project.globeWmts || project.globeTerrain)
            fail("Choose one globe source");
        top.insert(QStringLiteral("globeXyz"), project.globeXyz->json());
        version = 21;
    }
    if (project.timeSeries) {
        if (!project.timeFilter.enabled || project.timeFilter.instant != project.timeSeries->instant)
            fail("Timeline and common time must match");
        top.insert(QStringLiteral("timeSeries"), project.timeSeries->json(folder));
        version = 22;
    }
    top.insert(QStringLiteral("version"), version);

    QByteArray bytes = Vantrel::Core::Serialization::JsonText::write(QJsonDocument(top), QJsonDocument::Indented);
    if (bytes.size() > kProjectFileMax)
        fail("Project exceeds 8 MiB size limit.");
    return bytes;
}

} // namespace

bool readProject(const QString& path, Project& project, QString& error)
{
    try {
        Project read = readProjectDocument(path);
        project = std::move(read);
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
    error.clear();
    return true;
}

bool writeProject(const QString& path, const Project& project, QString& error)
{
    try {
        const QByteArray bytes = projectDocument(path, project);
        if (!Vantrel::Core::Serialization::SavedFile::write(path, bytes))
            fail("Cannot save project. Existing file preserved.");
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
    error.clear();
    return true;
}

} // namespace Vantrel3D
