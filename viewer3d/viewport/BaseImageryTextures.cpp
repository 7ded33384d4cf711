#include "viewer3d/viewport/BaseImageryTextures.h"

#include "viewer3d/viewport/TextureBudget.h"
#include "viewer3d/viewport/VulkanTexture.h"

#include <utility>

namespace Vantrel3D {

BaseImageryKey BaseImageryKey::of(const QRect& rect, const QImage& image)
{
    BaseImageryKey key;
    key.x = rect.x();
    key.y = rect.y();
    key.width = rect.width();
    key.height = rect.height();
    key.imageWidth = image.width();
    key.imageHeight = image.height();
    key.cacheKey = image.cacheKey();
    return key;
}

bool BaseImageryKey::operator==(const BaseImageryKey& other) const
{
    return x == other.x && y == other.y && width == other.width && height == other.height
        && imageWidth == other.imageWidth && imageHeight == other.imageHeight && cacheKey == other.cacheKey;
}

BaseImageryTextures::BaseImageryTextures() = default;

BaseImageryTextures::~BaseImageryTextures() = default;

std::uint64_t BaseImageryTextures::gpuBytes(const VulkanTexture& texture)
{
    return texture.imageBytes + texture.stagingBytesHeld();
}

void BaseImageryTextures::releaseSlot(int slot, bool cacheEnabled, const TextureBudget& budget)
{
    std::vector<RetiringBaseImageryTexture> waiting;
    for (RetiringBaseImageryTexture& entry : retiring) {
        if (entry.slot != slot) {
            waiting.push_back(std::move(entry));
            continue;
        }
        entry.texture->releaseStaging();
        if (cacheEnabled && !entry.key.rect().isEmpty()) {
            cache.insert(cache.begin(), CachedBaseImageryTexture{entry.key, std::move(entry.texture)});
        } else {
            entry.texture->destroy();
            entry.texture.reset();
        }
        trimCache(budget);
    }
    retiring = std::move(waiting);
    if (!cacheEnabled)
        clearCache();
    trimCache(budget);
}

void BaseImageryTextures::trimCache(const TextureBudget& budget)
{
    while (!cache.empty()
           && (cache.size() > cacheEntryLimit || cacheGpuBytes() > cacheByteLimit
               || budget.gpuBytes > budget.effectiveGpuLimit()))
        evictOldest();
}

std::unique_ptr<VulkanTexture> BaseImageryTextures::takeCached(const BaseImageryKey& key)
{
    for (auto entry = cache.begin(); entry != cache.end(); ++entry) {
        if (entry->key == key) {
            std::unique_ptr<VulkanTexture> texture = std::move(entry->texture);
            cache.erase(entry);
            return texture;
        }
    }
    return nullptr;
}

void BaseImageryTextures::evictOldest()
{
    if (cache.empty())
        return;
    cache.back().texture->destroy();
    cache.pop_back();
}

void BaseImageryTextures::clearCache()
{
    while (!cache.empty())
        evictOldest();
}

void BaseImageryTextures::cancelPending()
{
    if (pending)
        pending->destroy();
    pending.reset();
}

std::uint64_t BaseImageryTextures::cacheGpuBytes() const
{
    std::uint64_t bytes = 0;
    for (const CachedBaseImageryTexture& entry : cache)
        bytes += gpuBytes(*entry.texture);
    return bytes;
}

std::uint64_t BaseImageryTextures::stagedBytes() const
{
    std::uint64_t bytes = pending ? pending->stagingBytesHeld() : 0;
    for (const RetiringBaseImageryTexture& entry : retiring)
        bytes += entry.texture->stagingBytesHeld();
    return bytes;
}

void BaseImageryTextures::releaseAll()
{
    cancelPending();
    clearCache();
    for (RetiringBaseImageryTexture& entry : retiring)
        entry.texture->destroy();
    retiring.clear();
    currentKey = BaseImageryKey{};
    retryRequested = false;
}

} // namespace Vantrel3D
