#include "formats/web/xyz/XyzTileMemoryCache.h"

namespace Vantrel::Formats::Raster::Xyz {

QImage XyzTileMemoryCache::find(const QString& key)
{
    auto it = m_tiles.find(key);
    if (it == m_tiles.end())
        return {};
    m_byUse.erase(it->stamp);
    it->stamp = ++m_nextStamp;
    m_byUse.emplace(it->stamp, key);
    return it->image;
}

void XyzTileMemoryCache::insert(const QString& key, const QImage& image)
{
    auto it = m_tiles.find(key);
    if (it != m_tiles.end()) {
        m_bytes -= it->image.sizeInBytes();
        m_byUse.erase(it->stamp);
        m_tiles.erase(it);
    }
    Entry entry{image, ++m_nextStamp};
    m_bytes += image.sizeInBytes();
    m_byUse.emplace(entry.stamp, key);
    m_tiles.insert(key, entry);
    evict(key);
}

void XyzTileMemoryCache::clear()
{
    m_tiles.clear();
    m_byUse.clear();
    m_bytes = 0;
}

void XyzTileMemoryCache::setBudgetBytes(qint64 budget)
{
    m_budget = qMax<qint64>(budget, 0);
    evict(QString());
}

void XyzTileMemoryCache::evict(const QString& keep)
{
    auto it = m_byUse.begin();
    while (m_bytes > m_budget && it != m_byUse.end()) {
        if (it->second == keep && !keep.isNull()) {
            ++it;
            continue;
        }
        auto tile = m_tiles.find(it->second);
        m_bytes -= tile->image.sizeInBytes();
        m_tiles.erase(tile);
        it = m_byUse.erase(it);
    }
}

} // namespace Vantrel::Formats::Raster::Xyz
