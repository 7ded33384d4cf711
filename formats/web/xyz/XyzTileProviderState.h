#pragma once

#include "formats/web/xyz/XyzTileMemoryCache.h"

#include <QHash>
#include <QMutex>
#include <QString>

namespace Vantrel::Formats::Raster::Xyz {

// Everything the copies of one provider and its download tasks share. The
// mutex guards every field; it is held only for short steps, never across
// file or network input and output, decoding or callbacks.
struct XyzTileProviderState {
    QString urlTemplate;
    QString attribution;
    QString cacheDirectory;
    QString defaultCacheFolderName;
    int tileSize = 256;
    bool localCacheEnabled = false;
    XyzTileMemoryCache memoryTileCache;
    QHash<QString, quint64> requestsInFlight;
    quint64 requestEpoch = 0;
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
    mutable QMutex mutex;
};

} // namespace Vantrel::Formats::Raster::Xyz
