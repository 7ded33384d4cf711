// Preparation of interop layer jobs, on the job's worker thread.

#include "globe/interop/InteropLayersState.h"

#include "globe/scene/BuildingPageImport.h"
#include "globe/scene/GlobeScenePayload.h"
#include "globe/scene/SceneLayerImport.h"
#include "globe/tiles/LocalDemLayer.h"
#include "globe/tiles/LocalRasterLayer.h"
#include "globe/vector/VectorAttributeFields.h"
#include "globe/vector/VectorCategories.h"
#include "globe/vector/VectorImport.h"
#include "globe/vector/VectorPolygonFill.h"
#include "globe/vector/VectorPresentation.h"
#include "globe/cells/SceneMeshInstances.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/cells/VectorSourceLayerPreparation.h"

#include <QJsonArray>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime::InteropLayerPreparation {

namespace {

using Layer = InteropLayers::Layer;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load())
        fail(QStringLiteral("Cancelled."));
}

void prepareVector(Layer& layer, const QJsonObject& request, const std::atomic<bool>& cancel)
{
    layer.kind = QStringLiteral("vector");
    layer.settings = request;
    const int sourceLayer = request.value(QStringLiteral("sourceLayer")).toInt(0);
    layer.vector = importVector(request.value(QStringLiteral("path")).toString(), sourceLayer,
        request.value(QStringLiteral("sourceCrs")).toString(), cancel, QJsonObject(), {}, nullptr, nullptr, nullptr);
    VectorImportResult& vector = layer.vector;
    // The importer words its budget refusals for interactive loading; a host
    // is told to stream instead. A missing coordinate system and an unchosen
    // layer come back without an error text: both are the request's to settle.
    const QString incomplete = QStringLiteral("Vector exceeds complete-load budget; use the streaming API.");
    switch (vectorSourceOutcome(vector, false)) {
    case VectorSourceOutcome::BudgetExceeded:
        fail(incomplete);
    case VectorSourceOutcome::Failed:
        fail(vector.error);
    case VectorSourceOutcome::LayerChoiceRequired:
        fail(QStringLiteral("Vector has several layers; choose sourceLayer."));
    case VectorSourceOutcome::CoordinateSystemRequired:
        fail(QStringLiteral("Vector has no coordinate system; set sourceCrs."));
    case VectorSourceOutcome::NoGeometry:
        fail(QStringLiteral("Vector has no geometry."));
    case VectorSourceOutcome::Cancelled:
    case VectorSourceOutcome::Ready:
        break;
    }
    if (vector.hasMore || vector.overview)
        fail(incomplete);
    const QList<QString> fields = vectorFields(vector);
    QString error;
    if (!ensureVectorAttributes(vector, fields, error, &cancel))
        fail(error);

    // Only polygons that fill can stand as buildings; the rest stay outlines.
    // The test writes no vertices: an outline layer costs what its lines do.
    std::vector<VectorPolygon> fillable;
    int outlineOnly = 0;
    for (const VectorPolygon& polygon : vector.polygons) {
        checkCancel(cancel);
        QString fillError;
        if (vectorPolygonFillable(polygon, fillError, &cancel))
            fillable.push_back(polygon);
        else
            ++outlineOnly;
    }
    vector.polygons = std::move(fillable);
    layer.focus = vector.camera;
    // A damaged file loads what could be read: the count says how much, and
    // the layer's read status carries GDAL's message.
    // Features read without a geometry count among the features, as skipped,
    // as the window host counts them; records a read failure cut away are
    // not among them (the feature source counts only records it read), nor
    // are records a failed read left out: those are the read error's alone.
    const int withoutGeometry = vector.recordsWithoutGeometry;
    const int skipped = vector.recordsWithoutExtent - vector.recordsUnread + withoutGeometry;
    const int features
        = vector.readError.isEmpty() ? vector.featureCount + withoutGeometry : vector.recordCount + skipped;
    if (!vector.readError.isEmpty()) {
        std::lock_guard<std::mutex> lock(layer.raster.status->mutex);
        layer.raster.status->error = vector.readError;
    }
    layer.statistics = QJsonObject{{QStringLiteral("features"), features},
        {QStringLiteral("skipped"), skipped},
        {QStringLiteral("outlineOnly"), outlineOnly},
        {QStringLiteral("fields"), QJsonArray::fromStringList(fields)}};
    applyStyle(layer, request.value(QStringLiteral("style")).toObject(), cancel);
}

void prepareRaster(Layer& layer, const QString& operation, const QJsonObject& request,
    const std::atomic<bool>& cancel)
{
    layer.kind = operation;
    layer.settings = request;
    const QString path = request.value(QStringLiteral("path")).toString();
    if (operation == QLatin1String("dem")) {
        layer.raster = openLocalDem(path, request.value(QStringLiteral("metresPerUnit")).toDouble(1.0),
            request.value(QStringLiteral("offsetMetres")).toDouble(0.0), &cancel);
    } else {
        const QJsonArray bands = request.value(QStringLiteral("bands")).toArray();
        layer.raster = openLocalRaster(path, {bands.at(0).toInt(0), bands.at(1).toInt(0), bands.at(2).toInt(0)});
    }
    if (!layer.raster.error.isEmpty() || !layer.raster.reader)
        fail(layer.raster.error);
    // A world-wide DEM has a known extent but no camera of its own.
    if (!layer.raster.hasCamera && !layer.raster.spansWorld)
        fail(QStringLiteral("Raster has no geographic extent."));
    layer.focus = layer.raster.camera;
    layer.statistics = QJsonObject{{QStringLiteral("bands"), layer.raster.bandCount},
        {QStringLiteral("minimum"), double(layer.raster.displayMinimum)},
        {QStringLiteral("maximum"), double(layer.raster.displayMaximum)},
        {QStringLiteral("description"), layer.raster.description}};
}

void prepareModel(Layer& layer, const QString& operation, const QJsonObject& settings, const std::atomic<bool>& cancel)
{
    QJsonObject request = settings;
    if (operation == QLatin1String("placement")) {
        QJsonObject merged = layer.settings;
        for (auto it = settings.begin(); it != settings.end(); ++it)
            merged.insert(it.key(), it.value());
        request = merged;
    }
    layer.kind = QStringLiteral("model");
    request.insert(QStringLiteral("kind"), QStringLiteral("model"));
    request.insert(QStringLiteral("visible"), true);
    if (!request.contains(QStringLiteral("name")))
        request.insert(QStringLiteral("name"), request.value(QStringLiteral("id")));
    const std::pair<const char*, QJsonValue> defaults[] = {{"height", 0.0}, {"heading", 0.0}, {"pitch", 0.0},
        {"roll", 0.0}, {"scale", 1.0}, {"heightMode", QStringLiteral("ellipsoidal")}};
    for (const auto& [key, value] : defaults) {
        if (!request.contains(QLatin1String(key)))
            request.insert(QLatin1String(key), value);
    }
    layer.settings = request;
    layer.scene = importSceneLayer(request, cancel);
    if (!layer.scene.error.isEmpty() || !layer.scene.payload)
        fail(layer.scene.error);
    layer.focus = layer.scene.focus;
    const GlobeSceneLayer::Payload& payload = *layer.scene.payload;
    layer.statistics = QJsonObject{{QStringLiteral("triangles"), double(payload.mesh.vertices.vertexCount / 3)},
        {QStringLiteral("description"), layer.scene.description},
        {QStringLiteral("textureBytes"), QString::number(qint64(payload.texture.sizeInBytes()))}};
    splitModelChunks(layer.scene);
    layer.statistics.insert(QStringLiteral("chunks"), double(layer.scene.pages.size()));
}

// Building bases: zero on the reference sphere, else the sampled heights.
std::function<bool(Vec3, double&)> terrainSampler(const QJsonObject& request,
    const std::shared_ptr<const InteropTerrainSamples>& samples)
{
    if (request.value(QStringLiteral("baseMode")).toString() == QLatin1String("referenceSphere")) {
        return [](Vec3, double& height) {
            height = 0.0;
            return true;
        };
    }
    return [samples](Vec3 point, double& height) {
        if (!samples)
            return false;
        const auto found = samples->find(std::make_tuple(point.x, point.y, point.z));
        if (found == samples->end())
            return false;
        height = found->second;
        return true;
    };
}

struct BuildingPages {
    VectorImportResult page;
    long long points = 0;
    int extruded = 0;
};

void flushBuildingPage(BuildingPages& pages, GlobeSceneLayer& scene, const QJsonObject& settings,
    const std::function<bool(Vec3, double&)>& terrain, const std::atomic<bool>& cancel)
{
    if (pages.page.polygons.empty())
        return;
    GlobeSceneLayer extruded = importBuildingPage(pages.page, settings, terrain, cancel, QString());
    if (!extruded.error.isEmpty() || !extruded.payload)
        fail(extruded.error);
    pages.extruded += int(pages.page.polygons.size());
    scene.pages.push_back(extruded.payload);
    pages.page.polygons.clear();
    pages.points = 0;
}

void prepareBuildings(Layer& layer, const QJsonObject& request, const std::atomic<bool>& cancel,
    const std::shared_ptr<const InteropTerrainSamples>& samples)
{
    layer.extruded = request.value(QStringLiteral("enabled")).toBool(true);
    layer.settings.insert(QStringLiteral("buildings"), request);
    layer.scene = GlobeSceneLayer();
    if (!layer.extruded) {
        layer.statistics.insert(QStringLiteral("extrudedPolygons"), 0);
        return;
    }
    QJsonObject settings = request;
    settings.insert(QStringLiteral("kind"), QStringLiteral("buildings"));
    settings.insert(QStringLiteral("mappedAttributes"), true);
    settings.insert(QStringLiteral("path"), layer.vector.path);
    settings.insert(QStringLiteral("name"), layer.settings.value(QStringLiteral("id")));
    settings.insert(QStringLiteral("visible"), true);
    settings.insert(QStringLiteral("sourceLayer"), layer.settings.value(QStringLiteral("sourceLayer")).toInt(0));
    settings.insert(QStringLiteral("sourceCrs"), layer.settings.value(QStringLiteral("sourceCrs")).toString());
    settings.insert(QStringLiteral("heightField"), request.value(QStringLiteral("heightField")).toString());
    settings.insert(QStringLiteral("baseField"), request.value(QStringLiteral("baseField")).toString());
    settings.insert(QStringLiteral("baseDatum"), QStringLiteral("ellipsoidal"));
    settings.insert(QStringLiteral("baseMode"), QStringLiteral("currentTerrain"));
    settings.insert(QStringLiteral("demPath"), QString());
    settings.insert(QStringLiteral("defaultHeight"), request.value(QStringLiteral("defaultHeight")).toDouble(12.0));
    settings.insert(QStringLiteral("heightMultiplier"), request.value(QStringLiteral("heightMultiplier")).toDouble(1.0));
    const auto terrain = terrainSampler(request, samples);

    BuildingPages pages;
    pages.page.path = layer.vector.path;
    pages.page.attributes = layer.vector.attributes;
    pages.page.allAttributes = layer.vector.allAttributes;
    pages.page.sourceKey = layer.vector.sourceKey;
    for (const VectorPolygon& polygon : layer.vector.polygons) {
        checkCancel(cancel);
        long long points = 0;
        for (const auto& ring : polygon.rings)
            points += ring.size();
        if (pages.page.polygons.size() >= kBuildingPagePolygons || pages.points + points > kBuildingPagePoints)
            flushBuildingPage(pages, layer.scene, settings, terrain, cancel);
        pages.page.polygons.push_back(polygon);
        pages.points += points;
    }
    flushBuildingPage(pages, layer.scene, settings, terrain, cancel);
    if (pages.extruded < 1)
        fail(QStringLiteral("No polygons eligible for extrusion."));
    layer.statistics.insert(QStringLiteral("extrudedPolygons"), pages.extruded);
}

} // namespace

void applyStyle(Layer& layer, QJsonObject style, const std::atomic<bool>& cancel)
{
    const QString categoryField = style.value(QStringLiteral("categoryField")).toString();
    QString error;
    if (!categoryField.isEmpty() && !style.contains(QStringLiteral("categories"))) {
        if (!ensureVectorAttributes(layer.vector, {categoryField}, error, &cancel))
            fail(error);
        style.insert(QStringLiteral("categories"), vectorCategories(layer.vector, categoryField));
    }
    if (!applyVectorPresentation(layer.vector, style, error, &cancel, VectorLabelBudget{1000, 1000000},
            VectorPresentationMode::Build, false))
        fail(error);
    layer.settings.insert(QStringLiteral("style"), style);
}

void splitModelChunks(GlobeSceneLayer& scene)
{
    if (!scene.payload)
        fail(QStringLiteral("Model has no mesh."));
    const GlobeSceneLayer::Payload& model = *scene.payload;
    const std::uint64_t total = model.mesh.vertices.vertexCount;
    for (std::uint64_t first = 0; first < total; first += kModelChunkVertices) {
        const std::uint64_t count = std::min(kModelChunkVertices, total - first);
        auto chunk = std::make_shared<GlobeSceneLayer::Payload>();
        chunk->key = model.key;
        chunk->mesh.origin = model.mesh.origin;
        chunk->mesh.style = model.mesh.style;
        chunk->texture = model.texture;
        chunk->classColors = model.classColors;
        chunk->extruded = model.extruded;
        chunk->mesh.vertices.appendView(model.mesh.vertices, first, count);
        chunk->mesh.primaryVertexCount = std::uint32_t(count);
        for (const SceneDrawRange& range : model.drawRanges) {
            const std::uint64_t begin = std::max<std::uint64_t>(range.firstVertex, first);
            const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(range.firstVertex) + range.vertexCount, first + count);
            if (begin >= end)
                continue;
            SceneDrawRange clipped = range;
            clipped.firstVertex = std::uint32_t(begin - first);
            clipped.vertexCount = std::uint32_t(end - begin);
            chunk->drawRanges.push_back(clipped);
        }
        scene.pages.push_back(std::move(chunk));
    }
    scene.payload.reset();
}

std::shared_ptr<Layer> prepare(const QString& operation, const QJsonObject& settings,
    const std::shared_ptr<const Layer>& target, const std::atomic<bool>& cancel,
    const std::shared_ptr<const InteropTerrainSamples>& terrainSamples)
{
    auto layer = target ? std::make_shared<Layer>(*target) : std::make_shared<Layer>();
    if (operation == QLatin1String("vector")) {
        prepareVector(*layer, settings, cancel);
    } else if (operation == QLatin1String("raster") || operation == QLatin1String("dem")) {
        prepareRaster(*layer, operation, settings, cancel);
    } else if (operation == QLatin1String("model") || operation == QLatin1String("placement")) {
        prepareModel(*layer, operation, settings, cancel);
    } else if (operation == QLatin1String("style")) {
        applyStyle(*layer, settings.value(QStringLiteral("style")).toObject(), cancel);
    } else if (operation == QLatin1String("buildings")) {
        prepareBuildings(*layer, settings, cancel, terrainSamples);
        if (!layer->extruded)
            return layer;
    } else {
        fail(QStringLiteral("Unknown layer operation."));
    }
    checkCancel(cancel);
    return layer;
}

} // namespace Vantrel3D::GlobeRuntime::InteropLayerPreparation
