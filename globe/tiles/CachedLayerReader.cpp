#include "globe/tiles/CachedLayerReader.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <unordered_map>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::size_t kCachedTileLimit = 64;

struct CacheEntry {
    DecodedTile tile;
    std::uint64_t lastUse = 0;
};

struct Cache {
    std::mutex mutex;
    std::uint64_t tick = 0;
    std::unordered_map<TileKey, CacheEntry> entries{8};
};

DecodedTile blankTile(const TileKey& key)
{
    return DecodedTile{key, std::vector<std::uint8_t>(kTileBytes, 0)};
}

// activeReads counts the wrapped call on every way out of it.
class ActiveRead {
public:
    explicit ActiveRead(std::atomic<std::int32_t>& counter)
        : counter(counter)
    {
        ++counter;
    }
    ~ActiveRead() { --counter; }
    ActiveRead(const ActiveRead&) = delete;
    ActiveRead& operator=(const ActiveRead&) = delete;

private:
    std::atomic<std::int32_t>& counter;
};

DecodedTile failRead(LayerReadStatus& status, const TileKey& key, const QString& message)
{
    std::lock_guard lock(status.mutex);
    status.error = message;
    return blankTile(key);
}

} // namespace

TileReader cachedLayerReader(TileReader reader, std::shared_ptr<LayerReadStatus> status)
{
    auto cache = std::make_shared<Cache>();
    cache->entries.max_load_factor(1.0f);
    return [reader = std::move(reader), cache = std::move(cache), status = std::move(status)](
               TileKey key, const std::atomic<bool>& cancelled) -> DecodedTile {
        if (cancelled.load())
            return blankTile(key);
        {
            std::lock_guard lock(status->mutex);
            if (!status->error.isEmpty())
                return blankTile(key); // a failed layer is not read again
        }
        {
            std::lock_guard lock(cache->mutex);
            if (const auto hit = cache->entries.find(key); hit != cache->entries.end()) {
                hit->second.lastUse = ++cache->tick;
                ++status->cacheHits;
                return hit->second.tile;
            }
        }

        // The cache lock is not held while the wrapped reader runs, so misses
        // of different keys read in parallel.
        const ActiveRead active(status->activeReads);
        try {
            DecodedTile tile = reader(key, cancelled);
            if (cancelled.load())
                return blankTile(key);
            if (tile.bytes.size() != kTileBytes || !(tile.key == key))
                throw std::runtime_error("Missing raster tile.");
            ++status->completedReads;
            {
                std::lock_guard lock(cache->mutex);
                auto& entries = cache->entries;
                if (entries.size() >= kCachedTileLimit && entries.find(key) == entries.end()) {
                    auto oldest = entries.begin();
                    for (auto it = entries.begin(); it != entries.end(); ++it) {
                        if (it->second.lastUse < oldest->second.lastUse)
                            oldest = it;
                    }
                    entries.erase(oldest);
                }
                CacheEntry& entry = entries[key];
                entry.tile = tile;
                entry.lastUse = ++cache->tick;
                status->cachedTiles.store(std::int32_t(entries.size()));
            }
            return tile;
        } catch (const std::exception& e) {
            return failRead(*status, key, QString::fromUtf8(e.what()));
        } catch (...) {
            return failRead(*status, key, QStringLiteral("Raster read error."));
        }
    };
}

} // namespace Vantrel3D::GlobeRuntime
