#pragma once

// The layer and job table of one globe: hosts load vector files, rasters, a
// DEM and glTF models as checked, queued jobs that prepare on worker threads
// (at most two at a time) and install on the GUI thread, and manage the
// installed layers directly. The host owns it, advances it first in each sync
// step and destroys it after the analyses and before the window. GUI thread
// only; refusals are std::runtime_error with the host's message.

#include "globe/interop/GlobeEventSink.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

class RuntimeWindow;

class VANTREL_GLOBE_EXPORT InteropLayers {
public:
    struct Layer;
    struct Job;
    struct State;

    static constexpr std::size_t kMaxLayers = 16;
    static constexpr std::size_t kMaxPendingJobs = 16;
    static constexpr std::size_t kMaxJobs = 256;
    static constexpr std::size_t kMaxRunningJobs = 2;
    static constexpr int kMaxLayerIdLength = 160;
    static constexpr std::size_t kMaxTerrainSamples = 250000;
    static constexpr std::size_t kTerrainSamplesPerStep = 256;
    // A cancelled preparation still running this long after is given up:
    // its job ends cancelled and its thread finishes alone, its result dropped.
    static constexpr int kAbandonAfterMs = 3000;

    InteropLayers(RuntimeWindow& window, GlobeEventSink sink);
    // Cancels every job and waits for running preparations, at most
    // kAbandonAfterMs in all; those still running are left to end alone.
    ~InteropLayers();
    InteropLayers(const InteropLayers&) = delete;
    InteropLayers& operator=(const InteropLayers&) = delete;

    // Jobs. `operation` is "vector", "raster", "dem", "model", "style",
    // "buildings" or "placement"; returns the new job id.
    std::uint64_t submit(const QString& operation, const QJsonObject& request);
    void cancelJob(std::uint64_t jobId);
    void forgetJob(std::uint64_t jobId);
    QJsonObject jobState(std::uint64_t jobId) const;
    // One synchronisation step's worth of work; may push events.
    void advance();

    // The layer table.
    QJsonObject layersState() const;
    QJsonObject layerState(const QString& layerId) const;
    void setOpacity(const QString& layerId, double opacity);
    void setVisible(const QString& layerId, bool visible);
    void removeLayer(const QString& layerId);
    void focusLayer(const QString& layerId);
    QJsonObject featureInfo(const QString& layerId, const QString& featureId) const;

    // What publication handed to the window; for tests and diagnostics.
    const State& state() const { return *d; }

private:
    std::unique_ptr<State> d;
};

} // namespace Vantrel3D::GlobeRuntime
