#pragma once

// The runtime globe renderer as the window and the globe C functions drive
// it: Qt's Vulkan renderer hooks plus the operations below, declared in
// alphabetical order (the slot order hosts rely on). The window owns what
// outlives a renderer; the QVulkanWindow owns and deletes the renderer.

#include "globe/cells/FrameIntervalStats.h"
#include "globe/tiles/SurfaceCamera.h"
#include "globe/tiles/Vec3.h"
#include "globe/renderer/RuntimeOptions.h"
#include "globe/tiles/TileReader.h"

#include "vantrel.globe_export.h"

#include <QPointF>
#include <QString>
#include <QVulkanWindowRenderer>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Vantrel3D {

template <class Origin>
struct GlobeScenePayload;

namespace GlobeRuntime {

class VANTREL_GLOBE_EXPORT RuntimeRenderer : public QVulkanWindowRenderer {
public:
    // Where a window point meets the drawn ground.
    struct GroundPick {
        enum Status : int { Hit = 0, Miss = 1, Unavailable = 2, Limit = 3, Invalid = 4 };
        bool hit = false;
        Vec3 position; // unit direction of the ground point; zero when missed
        int status = Miss;
        std::uint64_t samples = 0;
    };

    // The overlay feature drawn at a window point; empty: null mesh.
    struct Pick {
        std::shared_ptr<const GlobeVectorMesh> mesh;
        QString featureId;
    };

    // Timings in milliseconds (filled only with frame profiling on).
    struct FrameProfile {
        FrameIntervalStats::Snapshot intervals; // between frames that were asked for
        FrameIntervalStats::Snapshot cpu;       // inside startNextFrame
        FrameIntervalStats::Snapshot idle;      // interval minus the previous cpu time
        FrameIntervalStats::Snapshot gpu;       // top to bottom of pipe
        bool gpuTimestamps = false;             // a timestamp query pool exists
    };

    virtual void adjustAtmosphere(float factor) = 0;
    virtual void adjustTerrain(float factor) = 0;
    virtual bool atmosphereEnabled() const = 0;
    virtual void beginPan(QPointF position) = 0;
    virtual const SurfaceCamera& camera() const = 0;
    virtual void configureTerrain(const QString& url, int maxZoom, float exaggeration, bool lerc, bool force) = 0;
    virtual std::optional<double> displayedGroundHeightAt(Vec3 point) const = 0;
    virtual bool elevationAt(Vec3 point, double& heightMetres) const = 0;
    virtual QString elevationError() const = 0;
    virtual std::uint64_t elevationRevision() const = 0;
    virtual void endPan() = 0;
    virtual std::uint64_t frameCount() const = 0;
    virtual FrameIntervalStats::Snapshot frameIntervals() const = 0;
    virtual FrameProfile frameProfile() const = 0;
    virtual GroundPick groundAt(QPointF position) const = 0;
    virtual Pick identify(QPointF position) const = 0;
    virtual unsigned localElevationCompleted() const = 0;
    virtual QString localElevationError() const = 0;
    virtual bool localElevationPending() const = 0;
    virtual QString localImageryError() const = 0;
    virtual bool localImageryPending() const = 0;
    virtual unsigned localTilesCompleted() const = 0;
    virtual std::optional<Vec3> modelAt(QPointF position) const = 0;
    virtual void nextTileSource() = 0;
    virtual void panTo(QPointF position, QPointF delta) = 0;
    virtual void prepareOrbit(bool useModel) = 0;
    virtual std::pair<double, double> rasterTerrainHeightRange() const = 0;
    virtual void resetFrameIntervals() = 0;
    virtual void resetTilt() = 0;
    virtual std::optional<std::pair<double, double>> residentRasterTerrainHeightRange(bool withMargin) const = 0;
    virtual std::uint64_t resourceGeneration() const = 0;
    virtual std::uint64_t sceneAllocatedBytes() const = 0;
    virtual QString sceneError() const = 0;
    virtual std::uint64_t scenePeakBytes() const = 0;
    virtual std::uint64_t sceneReusedBuffers() const = 0;
    virtual std::uint64_t sceneTextureUploadPeak() const = 0;
    virtual std::uint64_t sceneUploadPeak() const = 0;
    virtual bool sceneUploadPending() const = 0;
    virtual std::uint64_t sceneUploadedVertices() const = 0;
    virtual unsigned sceneVerticesDrawn() const = 0;
    virtual void setCamera(const SurfaceCamera& camera) = 0;
    virtual void setDemOverlay(TileReader reader, std::optional<std::pair<double, double>> heightRange) = 0;
    virtual void setDemStyle(bool enabled, float minimum, float maximum) = 0;
    virtual void setRasterOverlay(TileReader reader) = 0;
    virtual void setSceneLayers(std::vector<std::shared_ptr<const GlobeScenePayload<Vec3>>> layers) = 0;
    virtual void setSunlight(bool enabled) = 0;
    virtual void setTileSource(int index, bool force) = 0;
    virtual void setVectorLayers(std::vector<std::shared_ptr<const GlobeVectorMesh>> layers) = 0;
    virtual void setVectorVisibility(bool firstRange, bool secondRange) = 0;
    virtual bool spaceBackgroundEnabled() const = 0;
    virtual void stepSun(float delta) = 0;
    virtual bool sunlightEnabled() const = 0;
    virtual bool terrainEnabled() const = 0;
    virtual float terrainExaggeration() const = 0;
    virtual bool terrainLerc() const = 0;
    virtual int terrainMaxZoom() const = 0;
    virtual QString terrainMeshError() const = 0;
    virtual QString terrainUrl() const = 0;
    virtual unsigned terrainVerticesDrawn() const = 0;
    virtual int tileSource() const = 0;
    virtual QString tileSourceError() const = 0;
    virtual void tilt(float dx, float dy) = 0;
    virtual void toggleAtmosphere() = 0;
    virtual void toggleLogDepth() = 0;
    virtual void toggleSpaceBackground() = 0;
    virtual void toggleSun() = 0;
    virtual void toggleTerrain() = 0;
    virtual void toggleWireframe() = 0;
    virtual std::uint64_t vectorAllocatedBytes() const = 0;
    virtual QString vectorBudgetStatus() const = 0;
    virtual std::uint64_t vectorCacheHits() const = 0;
    virtual std::uint64_t vectorChunksDrawn() const = 0;
    virtual std::uint64_t vectorChunksTotal() const = 0;
    virtual std::uint64_t vectorCpuBytes() const = 0;
    virtual std::uint64_t vectorCpuPeakBytes() const = 0;
    virtual std::uint64_t vectorCpuReusedVertices() const = 0;
    virtual std::uint64_t vectorDrapedVertices() const = 0;
    virtual std::uint64_t vectorEvictions() const = 0;
    virtual std::uint64_t vectorGpuUploadPeak() const = 0;
    virtual std::uint64_t vectorPeakAllocatedBytes() const = 0;
    virtual QString vectorPreparationStatus() const = 0;
    virtual std::uint64_t vectorResidentBytes() const = 0;
    virtual std::uint64_t vectorReusedBuffers() const = 0;
    virtual std::uint64_t vectorTerrainCertificateReuses() const = 0;
    virtual std::uint64_t vectorUploadPeakVertices() const = 0;
    virtual bool vectorUploadPending() const = 0;
    virtual std::uint64_t vectorUploadedVertices() const = 0;
    virtual unsigned vectorVerticesDrawn() const = 0;
    virtual void zoom(double factor) = 0;
    virtual void zoomAt(float factor, float x, float y, float width, float height) = 0;
};

} // namespace GlobeRuntime

} // namespace Vantrel3D
