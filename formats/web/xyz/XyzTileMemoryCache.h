#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <map>

namespace Vantrel::Formats::Raster::Xyz {

// Decoded tiles by cache key, bounded by their decoded bytes: the least
// recently used tiles go first once the budget is passed. Not thread-safe;
// the provider's state mutex guards it. Handed-out images share their pixels
// with the cache, so evicting a tile never invalidates a copy held elsewhere.
class XyzTileMemoryCache {
public:
    static constexpr qint64 DefaultBudgetBytes = qint64(256) * 1024 * 1024;

    // The image, or a null image; a hit becomes the most recently used tile.
    QImage find(const QString& key);
    bool contains(const QString& key) const { return m_tiles.contains(key); }
    // Stores or replaces the tile, then evicts the oldest tiles over budget
    // (never the one just stored).
    void insert(const QString& key, const QImage& image);
    void clear();

    qsizetype size() const { return m_tiles.size(); }
    qint64 bytes() const { return m_bytes; }
    qint64 budgetBytes() const { return m_budget; }
    void setBudgetBytes(qint64 budget);

private:
    struct Entry {
        QImage image;
        quint64 stamp = 0;
    };
    void evict(const QString& keep);

    QHash<QString, Entry> m_tiles;
    std::map<quint64, QString> m_byUse;
    quint64 m_nextStamp = 0;
    qint64 m_bytes = 0;
    qint64 m_budget = DefaultBudgetBytes;
};

} // namespace Vantrel::Formats::Raster::Xyz
