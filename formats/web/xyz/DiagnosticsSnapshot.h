#pragma once

#include <QtGlobal>

namespace Vantrel::Formats::Common {

// Counters of one tile provider at one moment (hosts write them as JSON).
struct DiagnosticsSnapshot {
    qint64 memoryHits = 0;
    qint64 memoryMisses = 0;
    qint64 diskHits = 0;
    qint64 diskMisses = 0;
    qint64 downloadsStarted = 0;
    qint64 downloadsSucceeded = 0;
    qint64 downloadsFailed = 0;
    qint64 bytesDownloaded = 0;
    qint64 downloadMs = 0;
    qint64 diskReadMs = 0;
    qint64 decodeMs = 0;
    qint32 networkQueueDepth = 0;
    qint32 maxNetworkQueueDepth = 0;
};

} // namespace Vantrel::Formats::Common
