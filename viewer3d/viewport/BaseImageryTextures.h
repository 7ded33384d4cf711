#pragma once

#include "vantrel.viewer3d_export.h"

#include <QImage>
#include <QMatrix4x4>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

class TextureBudget;
class VulkanTexture;

// What a base imagery texture was made from: the imagery rectangle (mesh
// imagery pixels), the image size and the image's cache key.
struct VANTREL_VIEWER3D_EXPORT BaseImageryKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    qint64 cacheKey = 0;

    static BaseImageryKey of(const QRect& rect, const QImage& image);
    QRect rect() const { return QRect(x, y, width, height); }
    bool operator==(const BaseImageryKey& other) const;
    bool operator!=(const BaseImageryKey& other) const { return !(*this == other); }
};

// When a pending texture was started; any change makes it stale.
struct BaseImageryStamp {
    std::uint32_t sceneRevision = 0;
    std::uint32_t imageryGeneration = 0;
    QMatrix4x4 viewProjection;
    float heightScale = 1.0f;

    bool operator==(const BaseImageryStamp& other) const
    {
        return sceneRevision == other.sceneRevision && imageryGeneration == other.imageryGeneration
            && viewProjection == other.viewProjection && heightScale == other.heightScale;
    }
    bool operator!=(const BaseImageryStamp& other) const { return !(*this == other); }
};

struct CachedBaseImageryTexture {
    BaseImageryKey key;
    std::unique_ptr<VulkanTexture> texture;
};

// A replaced base imagery texture that frames of its slot may still sample.
struct RetiringBaseImageryTexture {
    int slot = -1;
    BaseImageryKey key;
    std::unique_ptr<VulkanTexture> texture;
};

// The renderer's base imagery textures besides the one it draws: the one
// being uploaded, the small cache of recently replaced ones (newest first)
// and those waiting for their frame slot. GUI thread only.
class VANTREL_VIEWER3D_EXPORT BaseImageryTextures {
public:
    static constexpr std::size_t cacheEntryLimit = 4;
    static constexpr std::uint64_t cacheByteLimit = 64ull * 1024 * 1024;

    BaseImageryTextures();
    ~BaseImageryTextures();
    BaseImageryTextures(const BaseImageryTextures&) = delete;
    BaseImageryTextures& operator=(const BaseImageryTextures&) = delete;

    // GPU bytes a texture holds (image and staging).
    static std::uint64_t gpuBytes(const VulkanTexture& texture);

    // The slot came back: its retiring textures drop their staging memory and
    // go to the cache front (when enabled and not empty) or are destroyed.
    void releaseSlot(int slot, bool cacheEnabled, const TextureBudget& budget);
    // Oldest entries go while the cache is over 4 entries, over 64 MiB, or
    // the budget is over its GPU limit.
    void trimCache(const TextureBudget& budget);
    // Takes the texture cached for the key out of the cache; null on a miss.
    std::unique_ptr<VulkanTexture> takeCached(const BaseImageryKey& key);
    void evictOldest();
    void clearCache();
    // Drops the pending texture, which no frame has recorded yet.
    void cancelPending();
    std::uint64_t cacheGpuBytes() const;
    // Staging bytes still held by the pending and retiring textures.
    std::uint64_t stagedBytes() const;
    // Frees everything now; the device must be idle.
    void releaseAll();

    // Key of the renderer's detailTexture (empty for the placeholder).
    BaseImageryKey currentKey;
    std::unique_ptr<VulkanTexture> pending;
    BaseImageryKey pendingKey;
    BaseImageryStamp pendingStamp;
    std::vector<CachedBaseImageryTexture> cache;
    std::vector<RetiringBaseImageryTexture> retiring;
    // The last update asked for another attempt next frame.
    bool retryRequested = false;
};

} // namespace Vantrel3D
