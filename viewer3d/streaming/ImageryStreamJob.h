#pragma once

#include "viewer3d/imagery/ImageryDetailPlan.h"
#include "viewer3d/imagery/ImageryGpuTile.h"

#include <QImage>
#include <QJsonArray>
#include <QMatrix4x4>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Vantrel3D {

class VisibilityIndex;

// One detail read, shared by the stream (GUI thread) and the job runner
// (pool thread). The runner fills it and stores done last, with release
// ordering; the stream reads result, gpuTiles, error and the timings only
// after loading done with acquire ordering. Times are steady-clock
// nanoseconds; durations accumulate.
struct ImageryStreamJob {
    ImageryPacketProfile packetProfile;
    bool stripPacketProfile = false;
    bool providerSessionUsed = false;
    bool providerReused = false;
    bool providerRetained = false;
    // At most 64 entries; the rest are counted in omittedSourceReads.
    QJsonArray sourceReads;
    std::uint64_t omittedSourceReads = 0;
    std::uint64_t queuedAt = 0;
    std::uint64_t startedAt = 0;
    std::uint64_t finishedAt = 0;
    std::uint64_t providerOpenNs = 0;
    std::uint64_t sourceReadNs = 0;
    std::uint64_t rgbaConvertNs = 0;
    std::uint64_t tileCacheHits = 0;
    std::uint64_t readConvertPairPeakBytes = 0;
    std::uint64_t outputPacketBytes = 0;
    std::uint64_t readSetupNs = 0;
    std::uint64_t tileCacheNs = 0;
    std::uint64_t priorityNs = 0;
    std::uint64_t atlasAssemblyNs = 0;
    std::uint64_t packetBuildAndPublishNs = 0;
    // Token of the stream's reserve hook, released with the job.
    std::shared_ptr<void> reservation;
    // Adaptive tiles; empty for a single-plan job.
    std::vector<ImageryDetailPlan> tiles;
    // Every distinct pixel buffer the job holds, by address.
    std::map<const void*, std::uint64_t> buffers;
    std::uint64_t plannedBytes = 0;
    std::uint64_t reservedBytes = 0;
    // Guards buffers, plannedBytes and pendingTiles.
    std::mutex mutex;
    std::vector<ImageryGpuTile> pendingTiles;
    bool streaming = false;
    // Viewport detail taken over by a streaming job (GUI thread only).
    std::vector<ImageryGpuTile> savedTiles;
    QSize savedOutput;
    QRect savedSource;
    std::uint32_t savedDetailRevision = 0xFFFFFFFFu;
    std::shared_ptr<const VisibilityIndex> visibilityIndex;
    QRect baseSource;
    std::uint32_t sceneRevision = 0;
    QSize swapchainSize;
    QMatrix4x4 viewProjection;
    float heightScale = 1.0f;
    // overview stays -2 until the runner selects a level on its copy.
    ImageryDetailPlan plan;
    QImage result;
    std::vector<ImageryGpuTile> gpuTiles;
    bool gpuDetail = false;
    QString error;
    // Written last by the runner; see above.
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint32_t> sourceTilesRead{0};
};

} // namespace Vantrel3D
