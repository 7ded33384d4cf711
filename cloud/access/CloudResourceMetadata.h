#pragma once

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QUrl>
#include <QtGlobal>

namespace Vantrel::Cloud {

// What a HEAD request tells about a remote object.
struct VANTREL_CLOUD_EXPORT CloudResourceMetadata
{
    QUrl url;                  // after redirects
    qint64 contentLength = -1; // -1 when missing or not a number
    QByteArray etag;
    QByteArray lastModified;
    QByteArray contentType;
    bool acceptsRanges = false; // only the exact value "bytes" counts
    int statusCode = 0;

    CloudResourceMetadata();
    CloudResourceMetadata(const CloudResourceMetadata& other);
    CloudResourceMetadata(CloudResourceMetadata&& other) noexcept;
    CloudResourceMetadata& operator=(const CloudResourceMetadata& other);
    CloudResourceMetadata& operator=(CloudResourceMetadata&& other) noexcept;
    ~CloudResourceMetadata();
};

} // namespace Vantrel::Cloud
