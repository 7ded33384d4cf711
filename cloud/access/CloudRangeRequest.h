#pragma once

#include "core/foundation/operations/OperationContext.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <QtGlobal>

#include <functional>

namespace Vantrel::Cloud {

// One byte range to read. Only url, offset, length and headers make up the cache key.
struct VANTREL_CLOUD_EXPORT CloudRangeRequest
{
    QUrl url;
    qint64 offset = 0;
    qint64 length = 0;
    QHash<QByteArray, QByteArray> headers; // sent after the reader's own, so they win
    bool useCache = true;
    std::function<bool()> cancellationRequested; // polled with the context's cancellation
    Core::Operations::OperationContext context;

    CloudRangeRequest();
    CloudRangeRequest(const CloudRangeRequest& other);
    CloudRangeRequest(CloudRangeRequest&& other) noexcept;
    CloudRangeRequest& operator=(const CloudRangeRequest& other);
    CloudRangeRequest& operator=(CloudRangeRequest&& other) noexcept;
    ~CloudRangeRequest();
};

} // namespace Vantrel::Cloud
