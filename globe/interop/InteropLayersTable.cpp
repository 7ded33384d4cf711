// The layer table of InteropLayers: publication to the window, the layer
// state documents and the operations that need no job.

#include "globe/interop/InteropLayersState.h"

#include "globe/renderer/RuntimeWindow.h"
#include "globe/renderer/TileIntake.h"
#include "globe/scene/GlobeScenePayload.h"
#include "globe/vector/VectorMeshInstances.h"

#include <QJsonArray>

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Layer = InteropLayers::Layer;

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

const std::shared_ptr<const Layer>& findLayer(const InteropLayers::State& state, const QString& layerId)
{
    const auto found = state.layers.find(layerId);
    if (found == state.layers.end())
        refuse("Unknown layer ID.");
    return found->second;
}

// A pointer to a copy of the vector mesh that reports `layerId` when picked.
RuntimeWindow::VectorMeshPointer publishedMesh(const VectorRenderMesh& mesh, const QString& layerId, double opacity)
{
    auto copy = std::make_shared<VectorRenderMesh>(mesh);
    copy->style.opacity = float(opacity);
    for (auto& feature : copy->features)
        feature.layerId = layerId;
    return copy;
}

bool sameRasters(const std::vector<std::pair<std::shared_ptr<const Layer>, double>>& a,
    const std::vector<std::pair<std::shared_ptr<const Layer>, double>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // NaN never equals, so an undefined opacity always re-sends.
        if (a[i].first != b[i].first || !(a[i].second == b[i].second))
            return false;
    }
    return true;
}

} // namespace

TileReader InteropLayerPreparation::compositeReader(std::vector<std::pair<TileReader, double>> rasters)
{
    return [rasters = std::move(rasters)](TileKey key, const std::atomic<bool>& cancel) {
        DecodedTile accumulated{key, {}};
        for (const auto& [reader, opacity] : rasters) {
            if (cancel.load())
                break;
            DecodedTile tile = reader(key, cancel);
            for (std::size_t i = 3; i < tile.bytes.size(); i += 4)
                tile.bytes[i] = std::uint8_t(std::lround(tile.bytes[i] * opacity));
            // The intake's compositing keeps to the 256 x 256 result, so a
            // reader of another tile size cannot write past it.
            accumulated = TileIntake::composite(tile, accumulated);
        }
        return accumulated;
    };
}

void InteropLayers::State::publish()
{
    std::vector<RuntimeWindow::VectorMeshPointer> vectors;
    std::vector<RuntimeWindow::ScenePayloadPointer> scenes;
    std::vector<std::pair<TileReader, double>> rasters;
    std::vector<std::pair<std::shared_ptr<const Layer>, double>> signature;
    std::shared_ptr<const Layer> dem;
    for (const auto& [id, layer] : layers) {
        if (!layer->visible)
            continue;
        if (layer->kind == QLatin1String("vector") && !layer->extruded) {
            for (const auto& mesh : {layer->vector.mesh, layer->vector.labelMesh}) {
                if (mesh)
                    vectors.push_back(publishedMesh(*mesh, id, layer->opacity));
            }
        } else if (layer->kind == QLatin1String("model") || layer->extruded) {
            if (layer->scene.payload)
                scenes.push_back(layer->scene.payload);
            for (const auto& page : layer->scene.pages) {
                if (page)
                    scenes.push_back(page);
            }
        } else if (layer->kind == QLatin1String("raster")) {
            rasters.emplace_back(layer->raster.reader, layer->opacity);
            signature.emplace_back(layer, layer->opacity);
        } else if (layer->kind == QLatin1String("dem")) {
            dem = layer;
        }
    }
    ++publications;
    window.setVectorLayers(std::move(vectors));
    window.setSceneLayers(std::move(scenes));
    if (!sameRasters(signature, publishedRasters)) {
        TileReader reader = rasters.empty() ? TileReader() : InteropLayerPreparation::compositeReader(std::move(rasters));
        window.setRasterOverlay(reader);
        publishedRasterReader = std::move(reader);
        publishedRasters = std::move(signature);
        ++rasterOverlaySends;
    }
    if (dem != publishedDem) {
        if (dem)
            window.setDemOverlay(dem->raster.reader, dem->raster.elevationRange);
        else
            window.setDemOverlay(TileReader(), std::nullopt);
        publishedDem = std::move(dem);
        ++demOverlaySends;
    }
}

QString InteropLayers::State::readError(const Layer& layer)
{
    std::lock_guard<std::mutex> lock(layer.raster.status->mutex);
    const LayerReadStatus& status = *layer.raster.status;
    return status.error.isEmpty() ? status.damage : status.error;
}

void InteropLayers::State::sayReadErrors()
{
    for (const auto& [id, layer] : layers) {
        QString& said = saidReadErrors[id];
        if (!said.isEmpty())
            continue;
        said = readError(*layer);
        if (!said.isEmpty())
            notify(QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), said}, {QStringLiteral("layerId"), id}});
    }
}

QJsonObject InteropLayers::State::layerJson(const QString& layerId) const
{
    const Layer& layer = *findLayer(*this, layerId);
    QJsonObject statistics = layer.statistics;
    statistics.insert(QStringLiteral("readError"), readError(layer));
    return QJsonObject{{QStringLiteral("id"), layerId},
        {QStringLiteral("kind"), layer.kind},
        {QStringLiteral("visible"), layer.visible},
        {QStringLiteral("opacity"), layer.opacity},
        {QStringLiteral("extruded"), layer.extruded},
        {QStringLiteral("settings"), layer.settings},
        {QStringLiteral("statistics"), statistics}};
}

QJsonObject InteropLayers::layersState() const
{
    QJsonArray list;
    for (const auto& entry : d->layers)
        list.append(d->layerJson(entry.first));
    return QJsonObject{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("layers"), list}};
}

QJsonObject InteropLayers::layerState(const QString& layerId) const
{
    return d->layerJson(layerId);
}

void InteropLayers::setOpacity(const QString& layerId, double opacity)
{
    const std::shared_ptr<const Layer>& layer = findLayer(*d, layerId);
    if (!std::isfinite(opacity) || opacity < 0.0 || opacity > 1.0)
        refuse("Opacity must be within 0..1.");
    if (!(layer->kind == QLatin1String("raster") || (layer->kind == QLatin1String("vector") && !layer->extruded)))
        refuse("Opacity is supported for raster and flat vector layers.");
    auto copy = std::make_shared<Layer>(*layer);
    copy->opacity = opacity;
    d->layers[layerId] = std::move(copy);
    d->publish();
    d->notify(QStringLiteral("layerChanged"), d->layerJson(layerId));
}

void InteropLayers::setVisible(const QString& layerId, bool visible)
{
    auto copy = std::make_shared<Layer>(*findLayer(*d, layerId));
    copy->visible = visible;
    d->layers[layerId] = std::move(copy);
    d->publish();
    d->notify(QStringLiteral("layerChanged"), d->layerJson(layerId));
}

void InteropLayers::removeLayer(const QString& layerId)
{
    bool found = d->layers.erase(layerId) > 0;
    for (auto& entry : d->jobs) {
        Job& job = entry.second;
        if (job.layerId == layerId && (job.status == QLatin1String("queued") || job.status == QLatin1String("running"))) {
            job.cancel->exchange(true);
            found = true;
        }
    }
    if (!found)
        refuse("Unknown layer ID.");
    d->latestJob.erase(layerId);
    d->saidReadErrors.erase(layerId);
    d->publish();
    d->notify(QStringLiteral("layerRemoved"), QJsonObject{{QStringLiteral("id"), layerId}});
}

void InteropLayers::focusLayer(const QString& layerId)
{
    d->window.setCamera(findLayer(*d, layerId)->focus);
}

QJsonObject InteropLayers::featureInfo(const QString& layerId, const QString& featureId) const
{
    const Layer& layer = *findLayer(*d, layerId);
    if (layer.kind != QLatin1String("vector"))
        refuse("Feature attributes require a vector layer.");
    const auto row = layer.vector.attributes.constFind(featureId);
    if (row == layer.vector.attributes.constEnd())
        refuse("Unknown feature ID.");
    return QJsonObject{{QStringLiteral("layerId"), layerId},
        {QStringLiteral("featureId"), featureId},
        {QStringLiteral("attributes"), QJsonObject::fromVariantMap(*row)}};
}

} // namespace Vantrel3D::GlobeRuntime
