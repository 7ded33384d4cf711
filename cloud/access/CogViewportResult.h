#pragma once

#include "cloud/access/CloudRangeResponse.h"

#include <QList>
#include <QtGlobal>

namespace Vantrel::Cloud {

// One response per merged range, in ascending offset order.
struct CogViewportResult
{
    QList<CloudRangeResponse> responses;
    int overviewLevel = -1;
    qint64 requestedBytes = 0; // overlaps counted twice; saturates at the largest qint64
    qint64 bytesRead = 0;
    int requestedRanges = 0;
    int coalescedRanges = 0;
    int cacheHits = 0;
};

} // namespace Vantrel::Cloud
