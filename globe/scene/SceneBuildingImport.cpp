#include "globe/scene/SceneBuildingImport.h"

#include "globe/scene/BuildingPreparation.h"
#include "globe/scene/ScenePayloadConversion.h"
#include "globe/scene/ScenePayloadVertices.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/Scene.h"
#include "viewer3d/scene/SceneLoader.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QColor>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QTemporaryDir>

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QString text(const QJsonObject& settings, const char* key)
{
    return settings.value(QLatin1String(key)).toString();
}

SceneOptions buildingSceneOptions(const QJsonObject& settings, const QString& demPath,
                                  const PreparedBuildings* prepared)
{
    SceneOptions options;
    options.terrainPath = demPath;
    options.buildingsPath = text(settings, "path");
    options.imageryPath.clear();
    options.roadsPath.clear();
    options.buildingHeight = settings.value(QLatin1String("defaultHeight")).toDouble();
    options.terrainResolution = 128;
    if (prepared != nullptr) {
        options.buildingsPath = prepared->polygonPath;
        options.terrainPath = prepared->demPath;
        if (!text(settings, "baseField").isEmpty()) {
            options.buildingsPlacement.mode = LayerHeightMode::Absolute;
            options.buildingsPlacement.sourceZ = true;
            options.buildingsPlacement.sceneDatum = false;
        }
    }
    options.loadBudgets = {33554432ull, 134217728ull, 67108864ull, 67108864ull, 16777216ull};
    return options;
}

// Paints every building from its "vr_color" attribute, written by the
// preparation; every building vertex must be painted exactly once.
void paintClassColors(GlobeScenePayload<Vec3>& payload, const TerrainMesh& mesh, std::uint64_t first,
                      std::uint64_t count)
{
    if (!mesh.scene)
        fail("SDK feature metadata is required for building colors.");
    QHash<QString, QColor> colors;
    for (const Layer& layer : mesh.scene->layers) {
        for (const Feature& feature : layer.features)
            colors.insert(feature.id, QColor(feature.attributes.value(QStringLiteral("vr_color")).toString()));
    }
    std::uint64_t painted = 0;
    for (const FeatureDrawRange& range : mesh.featureRanges) {
        if (range.firstVertex < first || range.firstVertex >= first + count)
            continue;
        if (range.vertexCount > first + count - range.firstVertex)
            fail("Invalid SDK color draw range.");
        const QColor color = colors.value(range.featureId);
        if (!color.isValid())
            fail("SDK building color attribute is missing.");
        paintSceneVertices(payload.mesh.vertices, range.firstVertex - first, range.vertexCount, color);
        painted += range.vertexCount;
    }
    if (painted != payload.mesh.vertices.vertexCount)
        fail("SDK color ranges do not cover all building geometry.");
    payload.classColors = true;
}

QString mappedDescription(const QJsonObject& settings, const TerrainMesh& mesh, int fallbackHeights)
{
    const QString heightField = text(settings, "heightField");
    const QString baseField = text(settings, "baseField");
    QString base;
    if (!baseField.isEmpty())
        base = baseField + QStringLiteral(" (WGS84 ellipsoidal metres)");
    else if (text(settings, "baseMode") == QLatin1String("currentTerrain"))
        base = QStringLiteral("saved current-terrain snapshot");
    else
        base = QStringLiteral("local DEM (1×)");
    return QStringLiteral("SDK extrusion · %1 buildings; %2 skipped; %3 fallback heights. Height: %4 × %5; base: "
                          "%6. Source polygons remain unchanged.")
        // One substitution: a field name holding "%3" stays as it is.
        .arg(QString::number(mesh.buildingCount), QString::number(mesh.skippedBuildingCount),
             QString::number(fallbackHeights), heightField.isEmpty() ? QStringLiteral("constant") : heightField,
             QString::number(settings.value(QLatin1String("heightMultiplier")).toDouble(), 'g', 6), base);
}

QString unmappedDescription(const TerrainMesh& mesh)
{
    return QStringLiteral("SDK extrusion · %1 buildings; %2 skipped; %3 fallback heights. height → building:levels "
                          "× 3 → fallback. Heights follow the selected DEM reference; use 1× terrain exaggeration.")
               .arg(mesh.buildingCount)
               .arg(mesh.skippedBuildingCount)
               .arg(mesh.defaultHeightBuildingCount)
        + QLatin1Char('\n') + mesh.reference->terrainHeight.description();
}

} // namespace

void importBuildingLayer(GlobeSceneLayer& layer, const std::atomic<bool>& cancel)
{
    const QTemporaryDir folder;
    const bool mapped = layer.settings.value(QLatin1String("mappedAttributes")).toBool(false);
    PreparedBuildings prepared;
    if (mapped) {
        if (!folder.isValid())
            fail("Cannot create temporary building input.");
        prepared = prepareBuildings(layer.settings, folder.path(), cancel);
    }

    const QString userDem = text(layer.settings, "demPath");
    const QString demPath = userDem.isEmpty() ? QString() : QFileInfo(userDem).absoluteFilePath();
    layer.settings.insert(QStringLiteral("demPath"), demPath);
    const SceneOptions options = buildingSceneOptions(layer.settings, demPath, mapped ? &prepared : nullptr);

    LoadControl control;
    control.cancelled = [&cancel] { return cancel.load(); };
    TerrainMesh mesh;
    QString summary;
    QString error;
    if (!loadScene(QFileInfo(options.terrainPath).absolutePath(), options, mesh, summary, error, control))
        throw std::runtime_error(error.toStdString());

    if (!mesh.reference || mesh.buildingVertexCount == 0)
        fail("No buildings could be extruded within the DEM coverage.");
    const std::uint64_t first = std::uint64_t(mesh.firstVectorVertex) + mesh.roadVertexCount;
    const std::uint64_t count = mesh.buildingVertexCount;
    const std::uint64_t total = mesh.vertices.size();
    if (first > total || count > total - first)
        fail("SDK building geometry is unavailable.");

    const std::shared_ptr<GlobeScenePayload<Vec3>> payload
        = buildScenePayload(*mesh.reference, mesh.vertices.data() + first, std::size_t(count), &cancel);
    payload->extruded = true;
    const QJsonValue colors = layer.settings.value(QLatin1String("buildingColors"));
    if (mapped && colors.isObject() && !colors.toObject().isEmpty())
        paintClassColors(*payload, mesh, first, count);
    payload->texture = whiteSceneTexture();
    payload->drawRanges.push_back(defaultDrawRange(std::uint32_t(count)));
    layer.payload = payload;
    layer.description = mapped ? mappedDescription(layer.settings, mesh, prepared.fallbackHeights)
                               : unmappedDescription(mesh);
}

} // namespace Vantrel3D::GlobeRuntime
