#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonPartIndexEntry.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace Vantrel3D {

// One source snapshot and an LRU cache of its scoped parts (one object
// family at one LoD, or at all LoDs), bounded by estimated bytes and entries.
// Used by one thread at a time.
class VANTREL_VIEWER3D_EXPORT CityJsonPartStore {
public:
    struct Entry {
        bool allLods = false;
        QString lod;
        QString objectId;
        std::shared_ptr<const CityJsonDocument> part;
        std::uint64_t bytes = 0;
    };

    CityJsonPartStore(std::shared_ptr<const CityJsonDocument> source, std::uint64_t maximumBytes,
        std::uint64_t maximumEntries, const std::function<void()>& cancel);

    std::shared_ptr<const CityJsonDocument> get(
        const QString& objectId, const QString& lod, bool allLods, const std::function<void()>& cancel);

    std::shared_ptr<const CityJsonDocument> source;
    std::vector<CityJsonPartIndexEntry> index;
    std::list<Entry> entries;
    std::uint64_t entryCount = 0;
    std::uint64_t maximumBytes = 0;
    std::uint64_t maximumEntries = 0;
    std::uint64_t cachedBytes = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
};

} // namespace Vantrel3D
