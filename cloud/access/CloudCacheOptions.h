#pragma once

#include "vantrel.cloud_export.h"

#include <QString>
#include <QtGlobal>

namespace Vantrel::Cloud {

// Settings of one CloudRangeCache. Negative limits are refused by the cache.
struct VANTREL_CLOUD_EXPORT CloudCacheOptions
{
    QString directory;                        // empty: the cache picks its default folder
    qint64 maximumMemoryBytes = 67108864;     // summed data sizes; 0 stores nothing in memory
    qint64 maximumDiskBytes = 1073741824;     // summed entry-file sizes; 0 stops disk writes
    qint64 maximumAgeSeconds = 86400;         // 0: entries never expire
    bool memoryEnabled = true;
    bool diskEnabled = true;

    CloudCacheOptions();
    CloudCacheOptions(const CloudCacheOptions& other);
    CloudCacheOptions(CloudCacheOptions&& other) noexcept;
    CloudCacheOptions& operator=(const CloudCacheOptions& other);
    CloudCacheOptions& operator=(CloudCacheOptions&& other) noexcept;
    ~CloudCacheOptions();
};

} // namespace Vantrel::Cloud
