#pragma once

// The terrain analyses of one globe: at most one line of sight, viewshed or
// slope at a time, advanced by at most 128 samples or cells per sync step,
// reported as "analysisChanged" events and drawn as the window's measurement
// overlay. The host owns it, advances it after the layer table in each sync
// step and destroys it first. GUI thread only; no locks.

#include "globe/interop/GlobeEventSink.h"
#include "globe/interop/GlobeTerrainAnalysis.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

class RuntimeWindow;

class VANTREL_GLOBE_EXPORT InteropAnalysis {
public:
    static constexpr std::uint64_t kStepBudget = 128;

    InteropAnalysis(RuntimeWindow& window, GlobeEventSink sink);
    ~InteropAnalysis();
    InteropAnalysis(const InteropAnalysis&) = delete;
    InteropAnalysis& operator=(const InteropAnalysis&) = delete;

    // Checks the request (std::invalid_argument with the host's message,
    // leaving everything as it was), then plans and starts; the new identifier.
    std::uint64_t start(const QJsonObject& request);
    void cancel();
    void clear();
    void setOverlayVisible(bool visible);
    // One synchronisation step's worth of work; may push events.
    void advance();
    QJsonObject state() const;
    // The window's terrain changed since the last start.
    bool stale() const;
    // Rebuilds the overlay and hands it to the window.
    void publishOverlay();

    // The measured path: checks the request (std::invalid_argument with the
    // host's message, leaving the previous measurement as it was), stores the
    // result, republishes the overlay and emits "measurementChanged".
    void setMeasurement(const QJsonObject& measurementRequest);
    QJsonObject measurementState() const;
    // Emits only when there was a measurement.
    void clearMeasurement();

    const GlobeTerrainAnalysis& current() const { return analysis; }
    // The mesh last handed to the window (null when none).
    const std::shared_ptr<const GlobeVectorMesh>& publishedOverlay() const { return published; }
    void setLastAnalysisIdForTesting(std::uint64_t id) { lastAnalysisId = id; }

private:
    GlobeTerrainAnalysis::HeightFunction terrainHeights() const;
    void emitChanged();
    void emitMeasurementChanged();

    RuntimeWindow& window;
    GlobeEventSink sink;
    GlobeTerrainAnalysis analysis;
    QJsonObject request;
    QString status = QStringLiteral("idle");
    QString mode;
    std::uint64_t lastAnalysisId = 0;
    std::uint64_t terrainRevision = 0;
    bool terrainEnabledAtStart = false;
    bool overlayRequested = true;
    // The measurement path, kept beside the analysis picture.
    std::shared_ptr<const GlobeVectorMesh> measurementMesh;
    QJsonObject measurementResult;
    std::uint64_t measurementRevision = 0;
    bool measurementUsesTerrain = false;
    std::shared_ptr<const GlobeVectorMesh> published;
};

} // namespace Vantrel3D::GlobeRuntime
