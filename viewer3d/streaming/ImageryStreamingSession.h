#pragma once

#include "vantrel.viewer3d_export.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace Vantrel3D {

class ImageryStream;

// Figures of one stream, taken at the call.
struct ImageryStreamingDiagnostics {
    std::uint64_t displayedBytes = 0;
    std::uint64_t savedBytes = 0;
    std::uint64_t preparingBytes = 0;
    std::uint64_t plannedBytes = 0;
    std::uint64_t tileCacheBytes = 0;
    std::uint64_t tileCacheCapacity = 0;
    std::uint64_t tileCacheHitTotal = 0;
    std::uint64_t tileCacheEntries = 0;
    std::uint64_t reservedCpuBytes = 0;
    std::uint64_t jobReservedBytes = 0;
    // The imagery budget as the next tick computes it.
    std::uint64_t budgetBytes = 0;
    std::uint64_t compositeCacheCapacity = 0;
    std::uint64_t compositeCacheBytes = 0;
    std::uint64_t submittedJobs = 0;
    std::uint64_t compositeHits = 0;
    std::uint64_t cpuCapBytes = 0;
    std::uint64_t lastRequiredBytes = 0;
    std::uint64_t budgetRefusals = 0;
    std::uint64_t adaptiveTiles = 0;
    std::uint64_t adaptiveTilePixels = 0;
    std::uint64_t downgrades = 0;
    std::uint64_t sourceTilesRead = 0;
    std::uint64_t readBudgetBytes = 0;
    std::uint64_t pauses = 0;
    std::optional<std::uint64_t> lastCommitProbe;
    QSize planOutput;
    QSize chosenOutput;
    bool sceneLoadHeld = false;
    bool jobActive = false;
};

// Detail imagery of one viewer window, switched on for the session's life.
// Every member runs on the GUI thread ("Imagery session requires GUI
// thread"); once the window is destroyed every member but the destructor
// throws std::logic_error "Imagery window has closed".
class VANTREL_VIEWER3D_EXPORT ImageryStreamingSession {
public:
    // Throws std::logic_error "Expected SDK viewer window" unless window is a
    // VulkanViewport of the calling thread, and "Imagery scheduler already
    // attached" when the window has a stream.
    explicit ImageryStreamingSession(QWindow* window);
    ~ImageryStreamingSession();
    ImageryStreamingSession(const ImageryStreamingSession&) = delete;
    ImageryStreamingSession& operator=(const ImageryStreamingSession&) = delete;

    // While any copy of a token lives, the stream's ticks do nothing; taking
    // one cancels the running job. Tokens may be released on any thread.
    std::shared_ptr<void> holdForSceneLoad();
    // CPU bytes the window keeps alive during a scene load. Throws
    // std::runtime_error "CPU imagery reservation overflow." and what
    // terrainCpuBytes throws.
    std::uint64_t sceneLoadRetainedBytes();
    // Empty functions switch the commit pause and the reservation off.
    void setPreparationMemoryHooks(std::function<std::optional<std::uint64_t>()> commitProbe,
                                   std::function<std::shared_ptr<void>(std::uint64_t)> reserve);
    ImageryStreamingDiagnostics diagnostics();

private:
    friend class ImageryStreamingSessionAccess;
    struct Private;
    std::unique_ptr<Private> d;
};

// The stream behind a session, for code of this library.
class VANTREL_VIEWER3D_EXPORT ImageryStreamingSessionAccess {
public:
    static ImageryStream& stream(ImageryStreamingSession& session);
};

// Imagery CPU bytes of a stream, each pixel buffer counted once across the
// first two: the viewport's detail image and tiles, the job's tiles waiting
// for or taken from the viewport, the tile cache's entries and the bytes the
// tile cache reserves (its capacity). GUI thread.
struct ImageryCpuUsage {
    std::uint64_t viewportBytes = 0;
    std::uint64_t readyTileBytes = 0;
    std::uint64_t tileCacheEntryBytes = 0;
    std::uint64_t tileCacheReservedBytes = 0;
};
VANTREL_VIEWER3D_EXPORT ImageryCpuUsage imageryCpuUsage(const ImageryStream& stream);

// CPU bytes other than detail imagery that the stream's window keeps: the
// scene, the stream's caches, 8 MiB and the renderer's own bytes; all bits
// set when the sum overflows. The imagery budget is the scene's CPU limit
// minus this. Throws what terrainCpuBytes throws. GUI thread.
VANTREL_VIEWER3D_EXPORT std::uint64_t retainedBytesExceptImagery(const ImageryStream& stream);

// The running job's preparation state, read under its mutex; all 0 without a job.
struct ImageryPreparationSnapshot {
    std::uint64_t preparingBytes = 0;
    std::uint64_t plannedBytes = 0;
    std::uint64_t pendingTiles = 0;
    std::uint64_t reservedBytes = 0;
};
VANTREL_VIEWER3D_EXPORT ImageryPreparationSnapshot preparationSnapshot(const ImageryStream& stream);

} // namespace Vantrel3D
