#pragma once

#include <QtGlobal>

#include <type_traits>

namespace Vantrel::Cloud {

// Snapshot of a cache's counters. The first eight only grow; the last two are the
// tier totals when the snapshot was taken.
struct CloudCacheStatistics
{
    qint64 memoryHits = 0;
    qint64 diskHits = 0;
    qint64 misses = 0;
    qint64 writes = 0;
    qint64 evictions = 0;
    qint64 networkRequests = 0;
    qint64 networkBytes = 0;
    qint64 cacheBytesServed = 0;
    qint64 memoryBytes = 0;
    qint64 diskBytes = 0;
};

static_assert(std::is_trivially_copyable_v<CloudCacheStatistics>);

} // namespace Vantrel::Cloud
