#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/GltfModel.h"
#include "viewer3d/scene/SourceStamp.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <vector>

namespace Vantrel3D {

// Recently read tile contents kept as shared immutable models, bounded by an
// estimated byte budget and an entry count, least recently used out first;
// an entry goes as soon as one of its model's source files changes. One
// thread at a time.
class VANTREL_VIEWER3D_EXPORT TileContentCache {
public:
    struct Entry {
        QString path;
        std::shared_ptr<const GltfModel> model;
        std::size_t bytes = 0;
    };

    explicit TileContentCache(std::size_t budgetBytes = 67108864, std::size_t maxEntries = 32);

    // Never null; throws "Tile cache read cancelled" or the reader's errors.
    std::shared_ptr<const GltfModel> get(const QString& path, const std::atomic<bool>& cancel);
    void invalidateChanged();
    std::vector<SourceStamp> stamps() const;

    // The memory a model holds, counted from allocated capacities.
    static std::size_t estimateBytes(const GltfModel& model);

    std::list<Entry> entries;
    std::size_t budgetBytes = 67108864;
    std::size_t maxEntries = 32;
    std::size_t bytesHeld = 0;
    std::size_t hits = 0;
    std::size_t misses = 0;
    std::size_t evictions = 0;
    std::size_t invalidations = 0;
};

} // namespace Vantrel3D
