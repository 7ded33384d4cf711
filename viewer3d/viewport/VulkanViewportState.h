#pragma once

#include "viewer3d/imagery/ImageryGpuTile.h"
#include "viewer3d/models/PointAttributes.h"
#include "viewer3d/scene/CameraDrag.h"
#include "viewer3d/scene/CameraState.h"
#include "viewer3d/scene/FeatureFilter.h"
#include "viewer3d/scene/PointCloudSettings.h"
#include "viewer3d/scene/SceneTimeFilter.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/models/TileFeatureStyle.h"
#include "viewer3d/scene/Vec3f.h"
#include "viewer3d/viewport/FrameTimeSamples.h"
#include "viewer3d/viewport/LayerAppearance.h"
#include "viewer3d/viewport/OverlayLine.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QMatrix4x4>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector3D>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The state groups of a VulkanViewport. Each group is owned by the viewport
// and touched only on its GUI thread; the renderer and the front read and
// write them directly.
namespace Vantrel3D {

class SceneReference;
class TerrainClearance;
struct CityBooleanAnalysisLayer;
struct Scene;
struct PlacedModel;

// The displayed mesh and the revision that changes with every installation.
struct ViewportSceneState {
    TerrainMesh mesh;
    // Wraps; compared by work prepared for the displayed scene.
    std::uint32_t revision = 0;
    // A loaded scene was installed whose CPU copies the geometry upload
    // releases once its compact upload succeeded.
    bool pendingCpuCopyRelease = false;
};

// The window's own terrain query grid, used when the mesh carries no current
// one, and the scene revision it was built for (-1: never).
struct ViewportTerrainQueries {
    std::shared_ptr<TerrainClearance> clearance;
    std::int64_t readinessIndex = -1;
};

// One of the three model slots (placed model, point cloud, analysis model).
struct ViewportModelSlot {
    std::shared_ptr<const PlacedModel> model;
    std::uint64_t revision = 1;
    bool uploadPending = false;
    QString message;
    std::uint64_t gpuBytes = 0;
    std::uint64_t drawnVertices = 0;
};

struct ViewportModels {
    ViewportModelSlot placed;
    ViewportModelSlot pointCloud;
    ViewportModelSlot analysis;
    bool analysisVisible = true;
    // The Boolean result the analysis model draws; bounds its pickable
    // triangles.
    std::shared_ptr<const CityBooleanAnalysisLayer> analysisBoolean;
    // Settings of the point cloud and the scene reference shown when they
    // were given; both empty without settings.
    std::optional<PointCloudSettings> pointCloudSettings;
    std::shared_ptr<const SceneReference> pointCloudReference;
    // Incremented by every point cloud installation, so that a stream
    // notices a point model it did not install.
    std::uint64_t pointCloudGeneration = 0;
    // Placed model statistics: GPU buffers of its current frame copy, the
    // largest of them, and chunk bytes kept from an earlier revision.
    std::uint64_t placedBufferCount = 0;
    std::uint64_t placedLargestBuffer = 0;
    std::uint64_t placedReusedBytes = 0;
};

// Controllers of the tile and point streams started on this window; the
// window deletes those still alive when it goes.
struct ViewportStreamControllers {
    QPointer<QObject> tiles;
    QPointer<QObject> copc;
    // Tile stream state, written by its controller.
    QString tileSource;
    QString tileStatus;
    bool tilesActive = false;
    bool tileSelectionLimited = false;
    std::int32_t deferredTileCount = 0;
    bool tilesLoading = false;
    // An HTTP(S) stream that serves only the persistent tile cache.
    bool tilesOffline = false;
    // Tiles in the installed batch.
    std::int32_t tileCount = 0;
    // Figures of the stream's tile content cache.
    std::uint64_t tileCacheBytes = 0;
    std::uint64_t tileCacheHits = 0;
    std::uint64_t tileCacheMisses = 0;
    std::uint64_t tileCacheEvictions = 0;
    std::uint64_t tileCacheInvalidations = 0;
    // Batches installed since the stream started.
    std::uint64_t tileBatchCount = 0;
    // COPC stream state, written by its controller.
    bool copcActive = false;
    bool copcLoading = false;
    std::uint32_t copcNodes = 0;
    std::uint64_t copcSourcePoints = 0;
    std::uint64_t copcUpdates = 0;
    QString copcMessage;
};

struct ViewportFeaturePresentation {
    // Per layer identity.
    QHash<QString, FeatureFilter> filters;
    QHash<QString, QString> themeFields;
    // Per feature identity.
    QHash<QString, QColor> themeColours;
    // Per draw range: 1 when the range passes the filters.
    std::vector<std::uint8_t> filterMask;
    SceneTimeFilter timeFilter;
    TileFeatureStyle tileStyle;
    std::uint64_t appearanceRevision = 0;
    // Which feature decides each draw range: built once per scene and range
    // list, so that a filter refresh needs no identity lookups.
    struct RangeFeatures {
        std::weak_ptr<const Scene> scene;
        const FeatureDrawRange* ranges = nullptr;
        std::size_t rangeCount = 0;
        std::uint32_t sceneRevision = 0;
        std::uint64_t meshRevision = 0;
        // Per range: (layer index, feature index), or (-1, -1).
        std::vector<std::pair<std::int32_t, std::int64_t>> deciding;
    } rangeFeatures;
};

// The line overlays drawn over the scene, and the GPU and CPU figures of the
// topology boundary line overlay.
struct ViewportOverlays {
    std::vector<OverlayLine> analysisLines;
    OverlayLine measurementLine;
    // Draws (segments and markers) of the last frame: all analysis lines
    // together, the measurement line, the selected point's marker.
    std::uint64_t analysisLineDraws = 0;
    std::uint64_t measurementLineDraws = 0;
    std::uint64_t selectedPointDraws = 0;
    // The city model whose boundary edges are shown, and the edges as pairs
    // of render-space points.
    std::weak_ptr<const PlacedModel> boundaryModel;
    std::vector<std::array<Vec3f, 2>> boundaryEdges;
    QString boundaryMessage;
    // The placed-model revision the edges were set for.
    std::uint64_t boundaryModelRevision = 0;
    // What the last frame drew, and the overlay's own figures: bytes staged
    // in total, buffers made, released, reused, staging restarts and
    // failures other than deferrals.
    bool boundaryDrawn = false;
    std::uint64_t boundaryDrawnInstances = 0;
    std::uint64_t boundaryStagedBytes = 0;
    std::uint64_t boundaryBufferCreations = 0;
    std::uint64_t boundaryBufferReleases = 0;
    std::uint64_t boundaryReuses = 0;
    std::uint64_t boundaryStagingRestarts = 0;
    std::uint64_t boundaryFailures = 0;
    std::uint64_t boundaryGpuBytes = 0;
    std::uint64_t boundaryPeakGpuBytes = 0;
    std::uint64_t boundaryCpuBytes = 0;
    // Batches whose buffer is mapped, and those released while mapped.
    std::uint64_t boundaryMappedBatches = 0;
    std::uint64_t boundaryReleasedWhileMapped = 0;
    std::uint64_t boundaryPendingUploadBytes = 0;
    // Instance bytes staged in the current frame.
    std::uint64_t boundaryFrameBytes = 0;
    // Frames whose boundary overlay waited for the transfer, GPU or CPU
    // budget.
    std::uint64_t boundaryTransferDeferrals = 0;
    std::uint64_t boundaryGpuDeferrals = 0;
    std::uint64_t boundaryCpuDeferrals = 0;
};

struct ViewportDisplay {
    // Vertical exaggeration, 0.25 to 10.
    float heightScale = 1.0f;
    std::int32_t terrainDisplayMode = 0;
    std::int32_t terrainColourRamp = 0;
    bool buildingShadows = false;
    // Terrain level of detail and its projected error threshold in pixels;
    // 0 refines everything.
    bool levelOfDetail = true;
    float lodThreshold = 0.75f;
    // Terrain nodes and vector ranges outside the view are not drawn.
    bool frustumCulling = true;
    // Indexed by DisplayLayer.
    std::array<LayerAppearance, 3> layers{};
};

// Budgets and accounting of the viewport's CPU and GPU memory (bytes).
struct ViewportMemory {
    std::uint64_t combinedGpuLimit = 768ull * 1024 * 1024;
    std::uint64_t geometryLimit = 512ull * 1024 * 1024;
    std::uint64_t geometryBytes = 0;
    std::uint64_t geometryPeakBytes = 0;
    std::uint64_t geometryRefusals = 0;
    std::uint64_t imageryLimit = 256ull * 1024 * 1024;
    std::uint64_t imageryBytes = 0;
    std::uint64_t imageryPeakBytes = 0;
    std::uint64_t imageryRefusals = 0;
    std::uint64_t imageryUploads = 0;
    std::uint64_t texturePreparationLimit = 256ull * 1024 * 1024;
    std::uint64_t texturePreparationBytes = 0;
    std::uint64_t texturePreparationPeakBytes = 0;
    std::uint64_t residentTextureBytes = 0;
    std::uint64_t frameTransferLimit = 8ull * 1024 * 1024;
    std::uint64_t frameTransferBytes = 0;
    std::uint64_t frameTransferPeakBytes = 0;
    // Running sum of the frames' upload deferrals.
    std::uint64_t frameTransferFrames = 0;
    std::uint64_t cpuGeometryLimit = 2048ull * 1024 * 1024;
    std::uint64_t cpuGeometryRefusals = 0;
    std::uint32_t terrainPacketLimit = 256;
    std::uint64_t terrainPacketByteLimit = 32ull * 1024 * 1024;
    std::uint32_t terrainPacketUploadSteps = 4;
    // Vertices of one upload chunk buffer.
    std::uint32_t uploadBufferVertexCount = 58254;
    // The last admission or removal refusal.
    QString memoryMessage;
    // Scene preparation's memory callbacks, set by the front; any may be
    // empty. While the third answers true a frame counts the shared
    // preparation as background work.
    std::function<std::optional<std::uint64_t>()> preparationAvailable;
    std::function<std::shared_ptr<void>(std::uint64_t)> preparationReserve;
    std::function<bool()> sharedPreparationHeld;
};

// Base and detail imagery as the imagery stream and the upload code see it.
struct ViewportImagery {
    // CPU detail composite.
    QImage detailImage;
    // GPU detail tiles.
    std::vector<ImageryGpuTile> detailTiles;
    // Raster pixels the detail covers.
    QRect detailSourceRect;
    // Empty for a CPU detail image.
    QSize detailOutputSize;
    // The imagery generation: moves on whenever the detail is replaced or
    // cleared, so that work saved against older detail is never put back.
    std::uint32_t detailRevision = 0;
    // False while a streaming job is still delivering.
    bool detailComplete = true;
    // GPU tiles instead of a CPU composite.
    bool gpuDetail = true;
    QString statusMessage;
    // The last imagery texture failure; empty once imagery uploads again.
    QString errorText;
    // Detail tiles are uploaded under this variant; a change rebuilds them.
    bool tileVariant = false;
    // Frames in which imagery got no budget because geometry still streamed.
    std::uint64_t imageryDeferrals = 0;
    // What the renderer reports about its own CPU-side data.
    std::uint64_t rendererCpuBytes = 0;
    std::uint64_t rendererStagingCpuBytes = 0;
    // Added by the front to the geometry a scene load keeps alive.
    std::uint64_t retainedGeometryBytes = 0;
    // The imagery stream's CPU reservation; the argument is ignored.
    std::function<std::uint64_t(std::uint64_t)> reservationCallback;
    // Run first by the viewport's destructor, so that the stream never
    // outlives its window.
    std::function<void()> closeHook;
    // Scene geometry upload: a copy is running, a streamed upload waits, and
    // the readiness of the four parts of a chunked terrain upload.
    bool sceneUploadInProgress = false;
    bool streamedUploadPending = false;
    std::array<bool, 4> terrainReadiness{};
    // Scene imagery upload: steps, bytes staged for the current upload, the
    // largest step, and uploads abandoned because the scene changed.
    std::uint64_t sceneImagerySteps = 0;
    std::uint64_t sceneImageryBytesStaged = 0;
    std::uint64_t largestSceneImageryStep = 0;
    std::uint64_t staleImageryAborts = 0;
    // Base imagery texture: the switch of its cache, and the figures of its
    // uploads (cache hits, stale uploads cancelled, budget refusals, staging
    // steps, bytes of the running upload, the largest step, one running).
    bool baseTextureCache = true;
    std::uint64_t baseTextureCacheHits = 0;
    std::uint64_t cancelledUploads = 0;
    std::uint64_t textureBudgetRefusals = 0;
    std::uint64_t uploadSteps = 0;
    std::uint64_t currentUploadBytes = 0;
    std::uint64_t largestUploadStep = 0;
    bool uploadInFlight = false;
    // Negative: a new detail tile set fades in over 250 ms; 0 to 1 holds the
    // fade at that value.
    float transitionBlend = -1.0f;
    // Mip level the detail tiles are drawn from (at most 13); negative picks
    // the level by the screen footprint.
    std::int32_t fixedDetailLevel = -1;
    // The overlay passes redraw only the terrain groups under each tile.
    bool overlayCulling = true;
    // Published by each frame: cached and retiring base imagery textures.
    std::uint64_t cachedBaseTextures = 0;
    std::uint64_t cachedBaseTextureBytes = 0;
    std::uint64_t retiringBaseTextures = 0;
    std::uint64_t cachedTiles = 0;
    std::uint64_t cachedTileBytes = 0;
    bool tileTransitionRunning = false;
    // The detail tiles shown (the current set, or the set being built while
    // none is current): the first one's rectangle in imagery pixels (empty
    // without tiles), their number, the most mip levels among them (1 for a
    // tile without level bits), and whether only the set being built shows,
    // with the frames it did.
    QRectF firstTileExtent;
    std::uint64_t tilesShown = 0;
    std::uint32_t highestTileLevel = 0;
    bool fallbackTilesOnly = false;
    std::uint64_t fallbackOnlyFrames = 0;
    // Counters of the tile uploads: tiles uploaded, tiles reused, bytes
    // staged and budget refusals.
    std::uint64_t tilesUploaded = 0;
    std::uint64_t tilesReused = 0;
    std::uint64_t tileBytesStaged = 0;
    std::uint64_t tileBudgetFailures = 0;
    // Texture preparation workers: running, most at once, and the limit.
    std::uint32_t activeTextureWorkers = 0;
    std::uint32_t peakTextureWorkers = 0;
    std::uint32_t textureWorkerLimit = 0;
};

// Progress of the scene geometry upload, as the diagnostics report it.
struct ViewportGeometryUpload {
    std::uint64_t uploadSteps = 0;
    std::uint64_t uploadedBytes = 0;
    std::uint64_t largestStepBytes = 0;
    // Uploads abandoned because another scene was installed meanwhile.
    std::uint64_t staleAborts = 0;
    std::uint64_t completedCompactUploads = 0;
    std::uint64_t hostAllocations = 0;
    std::uint64_t meshBufferBytes = 0;
    // GPU bytes released scene geometry holds until its frame slots come
    // back, the retired terrain buffer among them.
    std::uint64_t retiredBufferBytes = 0;
    std::uint64_t terrainChunkBytes = 0;
    std::uint64_t vectorChunkBytes = 0;
    // The scene revision whose geometry is on the GPU.
    std::uint32_t uploadedRevision = 0;
    // The resident mesh buffer gave way to the complete chunk buffers.
    bool meshBufferRetired = false;
};

// Switches a model-preview window changes from the viewer defaults.
struct ViewportPreviewFlags {
    bool modelPreview = false;
    bool previewCamera = false;
    bool freePreviewDistance = false;
};

// Terrain streaming switches; a model-preview window clears the first three.
struct ViewportStreamingSwitches {
    bool terrainDetailDemand = true;
    bool compactTerrain = true;
    bool compactFallback = true;
    bool terrainHierarchy = true;
    bool terrainChunks = true;
    bool vectorUpload = true;
    // Terrain packets from the demand runtime are uploaded and drawn.
    bool terrainPackets = true;
};

struct ViewportCamera {
    CameraState state{35.0f, 45.0f, 4.0f, 0.0f, 0.0f, 0.0f};
    QVector3D up{0.0f, 1.0f, 0.0f};
    CameraDrag drag = CameraDrag::None;
    // Set while drag is not None.
    bool dragging = false;
    // A left press without modifiers that has not yet moved the start-drag
    // distance; its release is a click.
    bool pendingClick = false;
    QPointF pressPosition;
    QPointF lastMousePosition;
    // Target height when the current pan, zoom or orbit drag began.
    float panPlaneHeight = 0.0f;
    // Scene revision whose failed camera event was last written to the
    // warning log; one line per scene.
    std::int64_t failureLoggedRevision = -1;
};

// All bits set: no active range.
inline constexpr std::uint64_t noActiveRange = UINT64_MAX;

// The picked point of the point cloud: its vertex and the cloud's record
// with only that point.
struct PointSelection {
    std::uint64_t vertex = 0;
    PointAttributes attributes;
};

// What the last scene ray cast of a click did (zeros when none was cast).
struct PickStatistics {
    std::uint64_t trianglesTested = 0;
    std::uint64_t leafRangesTested = 0;
    bool accelerated = false;
};

struct ViewportSelection {
    // Selected draw-range indices, ordered.
    std::set<std::uint64_t> ranges;
    std::uint64_t activeRange = noActiveRange;
    // Surface of the placed city model.
    std::optional<std::uint64_t> citySurface;
    // Triangle (first vertex / 3) of the placed 3D-tiles model, and the
    // content range of the batch that holds it.
    std::optional<std::uint64_t> tileTriangle;
    std::optional<std::uint64_t> tileFeatureId;
    // Triangle of the analysis model.
    std::optional<std::uint64_t> booleanTriangle;
    std::optional<PointSelection> point;
    // Render position (x, unexaggerated y, z) of the selected point of the
    // point cloud.
    std::optional<Vec3f> pointPosition;
    PickStatistics lastPick;
    bool multipleSelection = false;
    bool pointInspection = false;
    bool terrainQuery = false;
};

// The GPU id image of the placed tile model's visible triangles: one pixel
// per swap-chain pixel, triangle index + 1 in red (low byte), green and
// blue; 0 where no triangle is.
struct ViewportTilePick {
    QImage image;
    // The next frame records the pick pass; it leaves the read-back of the
    // id image it rendered. Set only while prepareTilePickImage waits.
    bool requested = false;
    std::function<QImage()> pendingReadBack;
    QString errorText;
    bool inProgress = false;
    // What the cached image was rendered for.
    bool keyValid = false;
    std::uint64_t keyRevision = 0;
    float keyHeightScale = 0.0f;
    QMatrix4x4 keyViewProjection;
    QString keyStyle;
    // Pick passes recorded, for diagnostics.
    std::uint64_t passes = 0;
};
// Set by the front; empty callbacks are skipped.
struct ViewportNotifications {
    std::function<void()> selectionChanged;
    std::function<void()> sceneChanged;
    std::function<void(QPointF)> terrainQueryClicked;
};

struct ViewportDiagnostics {
    // At most 256 entries, oldest first.
    QJsonArray lifecycleLog;
    std::uint64_t lifecycleSequence = 0;
    QElapsedTimer lifecycleClock;
    // Device initialisations, swap-chain initialisations and releases.
    std::uint64_t deviceGeneration = 0;
    std::uint64_t swapchainGeneration = 0;
    std::uint64_t releases = 0;
    std::uint64_t completedFrames = 0;
    // Frames recorded with the scene (not the cleared frames of an upload).
    std::uint64_t recordedFrames = 0;
    // Imagery is still arriving or blending: more frames will change the
    // picture.
    bool animating = false;
    // Restarted at the end of every recorded frame.
    QElapsedTimer frameIntervalClock;
    bool gpuTimingAvailable = false;
    QString renderError;
    QString sceneUploadError;

    // Frame timing. The two switches are set together by the front; samples
    // are reset when what they measure changes.
    FrameTimeSamples cpuFrameTimes;
    FrameTimeSamples gpuFrameTimes;
    bool timingCollection = false;
    bool stageAttribution = false;
    // The current frame had background work; such frames give no sample.
    bool frameContaminated = false;
    std::uint64_t contaminatedFrames = 0;
    QStringList frameStages;
    std::uint64_t timingResetCount = 0;
    QString gpuTimingError;
    std::uint64_t gpuNotReadyCount = 0;
    // Runs from the last clean frame with a GPU sample.
    QElapsedTimer lastGpuSampleClock;
    // Called with the frame number and the GPU milliseconds when installed.
    std::function<void(std::uint64_t, double)> gpuFrameTimeObserver;

    // The frame loop: a frame is open from startNextFrame until Qt has it.
    bool frameInProgress = false;
    bool waitingForUploadFence = false;
    // The last frame was the cleared frame of a running upload.
    bool waitingForUpload = false;
    std::uint64_t fencedFrames = 0;
    std::uint64_t fencePolls = 0;
    std::uint64_t frameDrawCalls = 0;
    std::uint64_t frameDrawnVertices = 0;
    // Started at every hand-over of a frame to Qt.
    QElapsedTimer presentationClock;
    std::uint64_t abandonedSceneUploads = 0;
    std::uint64_t abandonedStreamedUploads = 0;
    // The terrain pass of the last frame: vertices culled by the frustum,
    // nodes drawn coarse (interior ones among them) and blended, the road
    // and building runs, and the level-of-detail scratch test.
    std::uint64_t culledVertices = 0;
    std::uint64_t coarseNodes = 0;
    std::uint64_t coarseInteriorNodes = 0;
    std::uint64_t blendedNodes = 0;
    std::uint64_t vectorRuns = 0;
    bool lodSelectionRefused = false;
    std::uint64_t lodScratchBytes = 0;
    // Terrain draws of the last frame: ranges drawn from packet buffers,
    // patches of the hierarchy (drawn from the chunks among them), and the
    // drawn-range list the imagery overlay replays (its size, capacity and
    // whether memory cut it off).
    std::uint64_t packetDraws = 0;
    std::uint64_t terrainPatches = 0;
    std::uint64_t chunkedPatchDraws = 0;
    std::uint64_t drawnRangeCount = 0;
    std::uint64_t drawnRangeCapacityBytes = 0;
    bool drawnRangesLimited = false;
    // The imagery overlay passes of the last frame: draws, vertices drawn and
    // vertices skipped because no tile covers them, and the current set's
    // alpha (0 without an overlay).
    std::uint64_t imageryDrawCalls = 0;
    std::uint64_t imageryDrawnVertices = 0;
    std::uint64_t imagerySkippedVertices = 0;
    float overlayAlpha = 0.0f;
};

} // namespace Vantrel3D
