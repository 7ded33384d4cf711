#include "globe/interop/InteropLayers.h"

#include "globe/interop/InteropLayersState.h"
#include "globe/renderer/RuntimeWindow.h"
#include "globe/scene/SceneLayerBudget.h"

#include <QJsonArray>
#include <QJsonValue>

#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Vantrel3D::GlobeRuntime {

namespace {

[[noreturn]] void refuse(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

bool active(const InteropLayers::Job& job)
{
    return job.status == QLatin1String("queued") || job.status == QLatin1String("running");
}

bool wholeIn(double value, double low, double high)
{
    return std::floor(value) == value && value >= low && value <= high;
}

// Key types and ranges, in the order hosts are told about them.
void checkRequest(const QJsonObject& request)
{
    static const char* const strings[] = {"path", "sourceCrs", "name", "heightField", "baseField", "baseMode", "heightMode"};
    for (const char* key : strings) {
        const QJsonValue value = request.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isString())
            refuse(QStringLiteral("Expected string: %1").arg(QLatin1String(key)));
    }
    for (const char* key : {"style", "buildingColors"}) {
        const QJsonValue value = request.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isObject())
            refuse(QStringLiteral("Expected object: %1").arg(QLatin1String(key)));
    }
    if (request.contains(QStringLiteral("enabled")) && !request.value(QStringLiteral("enabled")).isBool())
        refuse(QStringLiteral("enabled must be boolean."));
    static const char* const numbers[] = {"sourceLayer", "longitude", "latitude", "height", "heading", "pitch", "roll",
        "scale", "metresPerUnit", "offsetMetres", "defaultHeight", "heightMultiplier"};
    for (const char* key : numbers) {
        const QJsonValue value = request.value(QLatin1String(key));
        if (!value.isUndefined() && (!value.isDouble() || !std::isfinite(value.toDouble())))
            refuse(QStringLiteral("Expected finite number: %1").arg(QLatin1String(key)));
    }
    if (request.contains(QStringLiteral("sourceLayer"))
        && !wholeIn(request.value(QStringLiteral("sourceLayer")).toDouble(), -1.0, 100000.0))
        refuse(QStringLiteral("Invalid sourceLayer."));
    if (request.contains(QStringLiteral("metresPerUnit")) && !(request.value(QStringLiteral("metresPerUnit")).toDouble() > 0.0))
        refuse(QStringLiteral("metresPerUnit must be positive."));
    if (request.contains(QStringLiteral("bands"))) {
        const QJsonValue bands = request.value(QStringLiteral("bands"));
        if (!bands.isArray() || bands.toArray().size() != 3)
            refuse(QStringLiteral("bands requires three integers."));
        for (const QJsonValue band : bands.toArray()) {
            if (!band.isDouble() || !wholeIn(band.toDouble(), 0.0, 65535.0))
                refuse(QStringLiteral("Invalid raster band."));
        }
    }
    const QString id = request.value(QStringLiteral("id")).toString();
    if (id.trimmed().isEmpty() || id.size() > InteropLayers::kMaxLayerIdLength)
        refuse(QStringLiteral("Layer id must contain 1..160 characters."));
}

bool loadsData(const QString& operation)
{
    return operation == QLatin1String("vector") || operation == QLatin1String("raster")
        || operation == QLatin1String("dem") || operation == QLatin1String("model");
}

bool changesLayer(const QString& operation)
{
    return operation == QLatin1String("style") || operation == QLatin1String("buildings")
        || operation == QLatin1String("placement");
}

// Unit directions of every ring point the buildings will stand on, height 0.
std::shared_ptr<InteropTerrainSamples> terrainDirections(const InteropLayers::Layer& layer)
{
    auto samples = std::make_shared<InteropTerrainSamples>();
    for (const VectorPolygon& polygon : layer.vector.polygons) {
        for (const auto& ring : polygon.rings) {
            for (const Vec3& p : ring) {
                const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                const auto direction = length > 0.0 ? std::make_tuple(p.x / length, p.y / length, p.z / length)
                                                    : std::make_tuple(0.0, 0.0, 0.0);
                samples->emplace(direction, 0.0);
                if (samples->size() > InteropLayers::kMaxTerrainSamples)
                    refuse(QStringLiteral("Terrain snapshot exceeds 250,000 points."));
            }
        }
    }
    return samples;
}

// Runs the preparation on a thread of its own that holds only copies and
// shared records, never the table or the window: a read that never returns
// (a FIFO swapped in behind the path guard) then blocks nothing but that
// thread, which the table can give up on.
std::future<std::shared_ptr<InteropLayers::Layer>> startPreparation(const InteropLayers::Job& job,
    std::shared_ptr<const InteropTerrainSamples> samples)
{
    std::promise<std::shared_ptr<InteropLayers::Layer>> promise;
    auto result = promise.get_future();
    std::thread([promise = std::move(promise), operation = job.operation, settings = job.settings,
                    target = job.target, cancel = job.cancel, samples = std::move(samples)]() mutable {
        try {
            promise.set_value(InteropLayerPreparation::prepare(operation, settings, target, *cancel, samples));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
    return result;
}

} // namespace

InteropLayers::InteropLayers(RuntimeWindow& window, GlobeEventSink sink)
    : d(std::make_unique<State>(window, std::move(sink)))
{
}

InteropLayers::~InteropLayers()
{
    for (auto& entry : d->jobs)
        entry.second.cancel->exchange(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAbandonAfterMs);
    for (auto& entry : d->jobs) {
        // Futures of promises: a preparation still running past the deadline
        // keeps only its own copies and ends by itself.
        if (entry.second.result.valid())
            entry.second.result.wait_until(deadline);
    }
}

std::uint64_t InteropLayers::submit(const QString& operation, const QJsonObject& request)
{
    checkRequest(request);
    if (d->jobs.size() >= kMaxJobs)
        refuse(QStringLiteral("Forget terminal jobs before submitting more (256 limit)."));
    std::size_t pending = 0;
    for (const auto& entry : d->jobs)
        pending += active(entry.second) ? 1 : 0;
    if (pending >= kMaxPendingJobs)
        refuse(QStringLiteral("Pending job limit reached (16)."));

    const QString layerId = request.value(QStringLiteral("id")).toString();
    Job job;
    if (loadsData(operation)) {
        if (request.value(QStringLiteral("path")).toString().isEmpty())
            refuse(QStringLiteral("Missing data path."));
        if (!d->layers.count(layerId) && d->layers.size() >= kMaxLayers)
            refuse(QStringLiteral("Layer limit reached (16)."));
    } else if (changesLayer(operation)) {
        const auto found = d->layers.find(layerId);
        if (found == d->layers.end())
            refuse(QStringLiteral("Unknown layer ID."));
        const QString wanted = operation == QLatin1String("placement") ? QStringLiteral("model") : QStringLiteral("vector");
        if (found->second->kind != wanted)
            refuse(QStringLiteral("Operation is incompatible with layer kind."));
        job.target = found->second;
    } else {
        refuse(QStringLiteral("Unknown layer operation."));
    }

    if (operation == QLatin1String("buildings") && request.value(QStringLiteral("enabled")).toBool(true)
        && request.value(QStringLiteral("baseField")).toString().isEmpty()) {
        const QString mode = request.value(QStringLiteral("baseMode")).toString();
        if (mode != QLatin1String("currentTerrain") && mode != QLatin1String("referenceSphere"))
            refuse(QStringLiteral("Select currentTerrain or referenceSphere explicitly."));
        if (mode == QLatin1String("currentTerrain")) {
            if (!d->window.terrainEnabled())
                refuse(QStringLiteral("Enable terrain before sampling building bases."));
            job.samplesTerrain = true;
            job.terrainRevision = d->window.elevationRevision();
            job.terrainSamples = terrainDirections(*job.target);
            job.sampleCursor = job.terrainSamples->begin();
        }
    }

    job.layerId = layerId;
    job.operation = operation;
    job.settings = request;
    job.id = ++d->lastJobId;
    for (auto& entry : d->jobs) {
        if (entry.second.layerId == layerId && active(entry.second))
            entry.second.cancel->exchange(true);
    }
    const std::uint64_t id = job.id;
    d->jobs.emplace(id, std::move(job));
    d->latestJob[layerId] = id;
    return id;
}

void InteropLayers::cancelJob(std::uint64_t jobId)
{
    const auto found = d->jobs.find(jobId);
    if (found == d->jobs.end())
        refuse(QStringLiteral("Unknown job ID."));
    found->second.cancel->exchange(true);
}

void InteropLayers::forgetJob(std::uint64_t jobId)
{
    const auto found = d->jobs.find(jobId);
    if (found == d->jobs.end())
        refuse(QStringLiteral("Unknown job ID."));
    if (active(found->second))
        refuse(QStringLiteral("Cannot forget an active job."));
    d->jobs.erase(found);
}

QJsonObject InteropLayers::jobState(std::uint64_t jobId) const
{
    const auto found = d->jobs.find(jobId);
    if (found == d->jobs.end())
        refuse(QStringLiteral("Unknown job ID."));
    return d->jobJson(found->second);
}

QJsonObject InteropLayers::State::jobJson(const Job& job) const
{
    return QJsonObject{{QStringLiteral("jobId"), QString::number(job.id)},
        {QStringLiteral("layerId"), job.layerId},
        {QStringLiteral("operation"), job.operation},
        {QStringLiteral("status"), job.status},
        {QStringLiteral("error"), job.error}};
}

namespace {

// A refused layer can have read a gigabyte before its refusal; the heap
// keeps those pages after they are freed unless asked to give them back.
void releaseFreedHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void finish(InteropLayers::State& state, InteropLayers::Job& job, const QString& status, const QString& error)
{
    job.status = status;
    job.error = error;
    job.target.reset();
    job.terrainSamples.reset();
    if (status != QLatin1String("completed"))
        releaseFreedHeap();
    state.notify(QStringLiteral("jobFinished"), state.jobJson(job));
}

// Installs a prepared layer, or throws with the job's error and leaves the
// table as it was.
void install(InteropLayers::State& state, const InteropLayers::Job& job, std::shared_ptr<InteropLayers::Layer> layer)
{
    using Layer = InteropLayers::Layer;
    if (job.samplesTerrain && state.window.elevationRevision() != job.terrainRevision)
        refuse(QStringLiteral("Terrain changed during extrusion; retry."));
    const auto previous = state.layers.find(job.layerId);
    const bool replacing = previous != state.layers.end();
    if (!replacing && state.layers.size() + 1 > InteropLayers::kMaxLayers)
        refuse(QStringLiteral("Layer limit reached (16)."));

    const auto inScene = [](const Layer& l) { return l.extruded || l.kind == QLatin1String("model"); };
    std::vector<GlobeSceneLayer> scenes;
    for (const auto& entry : state.layers) {
        if (entry.first != job.layerId && inScene(*entry.second))
            scenes.push_back(entry.second->scene);
    }
    if (inScene(*layer))
        scenes.push_back(layer->scene);
    QString budgetError;
    if (!sceneLayerBudget(scenes, budgetError))
        refuse(budgetError);

    if (layer->kind == QLatin1String("dem")) {
        for (const auto& entry : state.layers) {
            if (entry.first != job.layerId && entry.second->kind == QLatin1String("dem"))
                refuse(QStringLiteral("Only one local DEM layer is supported; replace its ID."));
        }
    }
    std::shared_ptr<const Layer> replaced;
    if (replacing) {
        replaced = previous->second;
        layer->visible = replaced->visible;
        layer->opacity = replaced->opacity;
    }
    // What the load found is the layer's to say with its load (its state's
    // "readError"); only what its draws meet later is said as an event.
    state.saidReadErrors[job.layerId] = InteropLayers::State::readError(*layer);
    state.layers[job.layerId] = std::move(layer);
    try {
        state.publish();
    } catch (...) {
        if (replaced)
            state.layers[job.layerId] = replaced;
        else
            state.layers.erase(job.layerId);
        state.publish();
        throw;
    }
    state.notify(QStringLiteral("layerChanged"), state.layerJson(job.layerId));
}

} // namespace

void InteropLayers::advance()
{
    std::size_t running = 0;
    for (const auto& entry : d->jobs)
        running += entry.second.result.valid() && entry.second.status == QLatin1String("running") ? 1 : 0;

    for (auto& entry : d->jobs) {
        Job& job = entry.second;
        if (job.status == QLatin1String("queued")) {
            if (job.cancel->load()) {
                finish(*d, job, QStringLiteral("cancelled"), QString());
                continue;
            }
            if (running >= kMaxRunningJobs)
                continue;
            if (job.samplesTerrain && job.sampleCursor != job.terrainSamples->end()) {
                bool failed = false;
                for (std::size_t taken = 0; taken < kTerrainSamplesPerStep && job.sampleCursor != job.terrainSamples->end();
                     ++taken, ++job.sampleCursor) {
                    const auto& [x, y, z] = job.sampleCursor->first;
                    double height = 0.0;
                    if (!d->window.elevationAt(Vec3{x, y, z}, height) || !std::isfinite(height)) {
                        failed = true;
                        break;
                    }
                    job.sampleCursor->second = height;
                }
                if (failed) {
                    finish(*d, job, QStringLiteral("failed"),
                        QStringLiteral("Terrain samples unavailable; zoom to the buildings and retry."));
                    continue;
                }
                if (job.sampleCursor != job.terrainSamples->end())
                    continue;
            }
            job.result = startPreparation(job, job.terrainSamples);
            job.status = QStringLiteral("running");
            ++running;
        }
        if (job.status != QLatin1String("running") || !job.result.valid())
            continue;
        if (job.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            if (!job.cancel->load())
                continue;
            // Cancelled but its thread is stuck (in a read that never returns):
            // give up on it rather than hold a running slot for ever.
            const auto now = std::chrono::steady_clock::now();
            if (!job.cancelSeen)
                job.cancelSeen = now;
            if (now - *job.cancelSeen < std::chrono::milliseconds(kAbandonAfterMs))
                continue;
            --running;
            job.result = {};
            finish(*d, job, QStringLiteral("cancelled"), QString());
            continue;
        }

        --running;
        std::shared_ptr<Layer> layer;
        try {
            layer = job.result.get();
        } catch (const std::exception& error) {
            finish(*d, job, job.cancel->load() ? QStringLiteral("cancelled") : QStringLiteral("failed"),
                QString::fromUtf8(error.what()));
            continue;
        } catch (...) {
            finish(*d, job, job.cancel->load() ? QStringLiteral("cancelled") : QStringLiteral("failed"),
                QStringLiteral("Unexpected preparation failure."));
            continue;
        }
        const auto latest = d->latestJob.find(job.layerId);
        if (job.cancel->load() || latest == d->latestJob.end() || latest->second != job.id) {
            finish(*d, job, QStringLiteral("cancelled"), QString());
            continue;
        }
        try {
            install(*d, job, std::move(layer));
        } catch (const std::exception& error) {
            finish(*d, job, QStringLiteral("failed"), QString::fromUtf8(error.what()));
            continue;
        }
        finish(*d, job, QStringLiteral("completed"), QString());
    }
    d->sayReadErrors();
}

} // namespace Vantrel3D::GlobeRuntime
