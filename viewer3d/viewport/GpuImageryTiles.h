#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/ImageryGpuTile.h"
#include "viewer3d/viewport/FrameUploadBudget.h"

#include <QElapsedTimer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QVulkanWindow;

namespace Vantrel3D {

class TextureBudget;
class VulkanTexture;

// The GPU side of one detail imagery tile. The texture is shared between
// sets and destroyed with its last owner.
struct ResidentImageryTile {
    QRectF rect;
    std::shared_ptr<VulkanTexture> texture;
    QSize imageSize;
    QByteArray digest;
    std::uint32_t variant = 0;
    std::uint32_t layout = 0;
};

// A resident tile no set holds any more, kept until its frame slot comes back.
struct RetiringImageryTile {
    ResidentImageryTile tile;
    int slot = -1;
};

// Detail imagery tiles as textures: a new tile list is uploaded one tile per
// call within the frame budget, reusing unchanged tiles, and swapped in as a
// whole. GUI thread only, inside the frame loop.
class VANTREL_VIEWER3D_EXPORT GpuImageryTiles {
public:
    static constexpr std::size_t maxTiles = 64;
    static constexpr std::uint32_t noGeneration = UINT32_MAX;
    // The tile cache holds at most 16 tiles within 64 MiB; an automatic
    // transition ends after 250 ms.
    static constexpr std::size_t cacheTileLimit = 16;
    static constexpr std::uint64_t cacheByteLimit = 64ull * 1024 * 1024;
    static constexpr qint64 transitionMs = 250;

    GpuImageryTiles();
    ~GpuImageryTiles();
    GpuImageryTiles(const GpuImageryTiles&) = delete;
    GpuImageryTiles& operator=(const GpuImageryTiles&) = delete;

    // Advances the build of `tiles` by at most one tile and commits when
    // allowed. Errors end the generation with their text in `error`; nothing
    // throws.
    void update(std::uint32_t generation, const std::vector<ImageryGpuTile>& tiles, int frameSlot, QString& error,
                bool variant, const std::function<std::vector<std::uint64_t>()>& order, bool commitWhenComplete,
                FrameUploadBudget* budget);
    // Swaps the fallback set in as the current set.
    void commit(int frameSlot, QString& error);
    // Drops the texture in progress, retires the fallback set, ends the build.
    void abandonBuild(int frameSlot);
    // Moves every tile of the set, with the frame slot, to the retiring tiles.
    void retireSet(std::vector<ResidentImageryTile>& set, int frameSlot);
    // Scene reset: every set, the cache and the texture in progress are
    // retired with the frame slot, and the next list starts a new generation.
    void retireAll(int frameSlot);
    // The slot came back: staging memory of its uploads goes, its retiring
    // tiles enter the cache front unless a set still holds their texture,
    // the cache is trimmed, and an automatic transition that has run its
    // time retires the outgoing set.
    void releaseSlot(int frameSlot, bool automaticBlend);
    // Oldest tiles go while the cache is over 16 tiles, over 64 MiB, or the
    // budget is over its GPU limit.
    void trimCache();
    std::uint64_t cacheGpuBytes() const;
    // Staging bytes of every distinct texture the tiles hold.
    std::uint64_t stagedBytes() const;
    // Frees every tile and texture now; the device must be idle.
    void releaseAll();

    // The union of the tiles' rectangles when they tile it exactly, else a
    // null rectangle.
    static QRectF exactCoverageRect(const std::vector<ResidentImageryTile>& tiles);
    // The mip atlas of the tile fits its layout word.
    static bool isValidImageryTile(const ImageryGpuTile& tile);

    QVulkanWindow* window = nullptr;
    TextureBudget* budget = nullptr;
    std::vector<ResidentImageryTile> current;
    std::vector<ResidentImageryTile> fallback;
    // Newest first.
    std::vector<ResidentImageryTile> cache;
    std::vector<ResidentImageryTile> outgoing;
    QElapsedTimer transitionTimer;
    std::vector<std::uint64_t> uploadOrder;
    std::vector<RetiringImageryTile> retiring;
    std::unique_ptr<VulkanTexture> inProgress;
    std::uint32_t generation = noGeneration;
    bool complete = true;
    bool variant = false;
    std::uint64_t tilesUploaded = 0;
    std::uint64_t bytesStaged = 0;
    std::uint64_t largestStagingStep = 0;
    std::uint64_t budgetFailures = 0;
    std::uint64_t tilesReused = 0;

private:
    void advance(const std::vector<ImageryGpuTile>& tiles, int frameSlot, QString& error, bool commitWhenComplete,
                 FrameUploadBudget* budget);
    bool reuse(const ImageryGpuTile& tile);
    void dropInProgress();
};

} // namespace Vantrel3D
