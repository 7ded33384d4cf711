#pragma once

#include "cloud/access/CloudResourceMetadata.h"

namespace Vantrel::Cloud {

// Copies the HEAD fields that every probe result shares (url, contentLength, etag,
// contentType, acceptsRanges).
template <typename ProbeResult>
void takeResourceMetadata(const CloudResourceMetadata& metadata, ProbeResult& result)
{
    result.url = metadata.url;
    result.contentLength = metadata.contentLength;
    result.etag = metadata.etag;
    result.contentType = metadata.contentType;
    result.acceptsRanges = metadata.acceptsRanges;
}

} // namespace Vantrel::Cloud
