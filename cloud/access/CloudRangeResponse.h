#pragma once

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QtGlobal>

namespace Vantrel::Cloud {

// Bytes and HTTP metadata of one served range. Header values are kept exactly as received.
struct VANTREL_CLOUD_EXPORT CloudRangeResponse
{
    QByteArray data;
    qint64 offset = 0;
    qint64 totalSize = -1;   // -1 when the object's size is unknown
    int statusCode = 0;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray contentType;
    bool acceptsRanges = false;
    bool fromCache = false;  // never stored in an entry file

    CloudRangeResponse();
    CloudRangeResponse(const CloudRangeResponse& other);
    CloudRangeResponse(CloudRangeResponse&& other) noexcept;
    CloudRangeResponse& operator=(const CloudRangeResponse& other);
    CloudRangeResponse& operator=(CloudRangeResponse&& other) noexcept;
    ~CloudRangeResponse();
};

} // namespace Vantrel::Cloud
