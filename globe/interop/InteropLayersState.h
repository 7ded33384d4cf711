#pragma once

// The records behind InteropLayers: one installed layer, one job and the
// table state, and the preparation that turns a job into a layer on its
// worker thread.

#include "globe/interop/InteropLayers.h"

#include "globe/tiles/SurfaceCamera.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/scene/GlobeSceneLayer.h"
#include "globe/tiles/LocalDemResult.h"
#include "globe/tiles/TileReader.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Unit direction to terrain height in metres, sampled for building bases.
using InteropTerrainSamples = std::map<std::tuple<double, double, double>, double>;

// Never changed once installed: every change installs a changed copy.
struct InteropLayers::Layer {
    QJsonObject settings;
    QJsonObject statistics;
    VectorImportResult vector;
    GlobeSceneLayer scene;
    LocalDemResult raster;
    QString kind;
    SurfaceCamera focus{{1.0, 0.0, 0.0}, 2.5};
    bool visible = true;
    bool extruded = false;
    double opacity = 1.0;
};

struct InteropLayers::Job {
    std::uint64_t id = 0;
    QString layerId;
    QString operation;
    QString status = QStringLiteral("queued");
    QString error;
    QJsonObject settings;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<const Layer> target;
    bool samplesTerrain = false;
    std::uint64_t terrainRevision = 0;
    std::shared_ptr<InteropTerrainSamples> terrainSamples;
    InteropTerrainSamples::iterator sampleCursor;
    // Filled by a detached worker thread through a promise: dropping it never
    // waits, so a preparation blocked in a read cannot hold the table.
    std::future<std::shared_ptr<Layer>> result;
    // When a running job was first seen cancelled; kAbandonAfterMs later it
    // ends without waiting for its thread.
    std::optional<std::chrono::steady_clock::time_point> cancelSeen;
};

struct InteropLayers::State {
    State(RuntimeWindow& window, GlobeEventSink sink)
        : window(window), sink(std::move(sink))
    {
    }

    // Hands the visible layers to the window, in layer id order.
    void publish();
    void notify(const QString& type, const QJsonObject& data) const
    {
        if (sink)
            sink(type, data);
    }
    QJsonObject layerJson(const QString& layerId) const;
    // A layer's read failure or damage: the error, else the damage.
    static QString readError(const Layer& layer);
    // Pushes an "error" event for each layer whose reads meet damage after
    // its load said none: once per layer.
    void sayReadErrors();
    QJsonObject jobJson(const Job& job) const;

    RuntimeWindow& window;
    GlobeEventSink sink;
    std::map<QString, std::shared_ptr<const Layer>> layers;
    std::map<std::uint64_t, Job> jobs;
    std::map<QString, std::uint64_t> latestJob;
    std::uint64_t lastJobId = 0;

    // What the window holds now.
    std::vector<std::pair<std::shared_ptr<const Layer>, double>> publishedRasters;
    std::shared_ptr<const Layer> publishedDem;
    TileReader publishedRasterReader;
    std::uint64_t rasterOverlaySends = 0;
    std::uint64_t demOverlaySends = 0;
    std::uint64_t publications = 0;
    // Per layer, the read error it has said (at its load, or since).
    std::map<QString, QString> saidReadErrors;
};

namespace InteropLayerPreparation {

// The new layer for a job, or std::runtime_error with the job's error. Runs
// on the job's worker thread and touches neither the table nor the window.
VANTREL_GLOBE_EXPORT std::shared_ptr<InteropLayers::Layer> prepare(const QString& operation, const QJsonObject& settings,
    const std::shared_ptr<const InteropLayers::Layer>& target, const std::atomic<bool>& cancel,
    const std::shared_ptr<const InteropTerrainSamples>& terrainSamples);

// Builds the layer's meshes from `style` and records the effective style.
VANTREL_GLOBE_EXPORT void applyStyle(InteropLayers::Layer& layer, QJsonObject style, const std::atomic<bool>& cancel);

// Cuts the scene's payload into page payloads of at most kModelChunkVertices
// that share its vertex blocks; the single payload is released.
inline constexpr std::uint64_t kModelChunkVertices = 54000;
VANTREL_GLOBE_EXPORT void splitModelChunks(GlobeSceneLayer& scene);

// Building pages handed to the extrusion at once.
inline constexpr std::size_t kBuildingPagePolygons = 128;
inline constexpr long long kBuildingPagePoints = 32768;

// Composites the readers bottom to top, each with its opacity.
VANTREL_GLOBE_EXPORT TileReader compositeReader(std::vector<std::pair<TileReader, double>> rasters);

} // namespace InteropLayerPreparation

} // namespace Vantrel3D::GlobeRuntime
