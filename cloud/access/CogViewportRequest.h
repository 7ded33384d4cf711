#pragma once

#include "cloud/access/CogByteRange.h"

#include "core/foundation/operations/OperationContext.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUrl>
#include <QtGlobal>

namespace Vantrel::Cloud {

// The byte ranges of one viewport; the overview level is only reported back.
struct CogViewportRequest
{
    QUrl url;
    QList<CogByteRange> ranges;
    QHash<QByteArray, QByteArray> headers;
    int overviewLevel = -1;
    qint64 coalesceGapBytes = 4096;
    Core::Operations::OperationContext context;
};

} // namespace Vantrel::Cloud
