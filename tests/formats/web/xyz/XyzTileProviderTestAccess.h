#pragma once

#include "formats/web/xyz/XyzTileProvider.h"
#include "formats/web/xyz/XyzTileProviderState.h"

#include <QMutexLocker>
#include <QThreadPool>

namespace Vantrel::Formats::Raster::Xyz {

// Reaches the provider's private operations and shared state from the tests.
struct XyzTileProviderTestAccess {
    static XyzTileProviderState& state(const XyzTileProvider& p) { return *p.state; }
    static void setMemoryBudget(const XyzTileProvider& p, qint64 bytes)
    {
        QMutexLocker lock(&p.state->mutex);
        p.state->memoryTileCache.setBudgetBytes(bytes);
    }
    static QString tileCachePath(const XyzTileProvider& p, int z, int x, int y) { return p.tileCachePath(z, x, y); }
    static QString defaultCacheDirectory(const XyzTileProvider& p) { return p.defaultCacheDirectory(); }
    static QString providerCacheId(const QString& t) { return XyzTileProvider::providerCacheId(t); }
    static QString sanitize(const QString& n) { return XyzTileProvider::sanitizeCacheFolderName(n); }
    static QString quadKey(int z, int x, int y) { return XyzTileProvider::quadKeyForTile(z, x, y); }
    static QString subdomain(int z, int x, int y) { return XyzTileProvider::subdomainForTile(z, x, y); }
    static QString cacheKey(const QString& t, int s, int z, int x, int y) { return XyzTileProvider::cacheKey(t, s, z, x, y); }
    static bool save(const QString& path, const QByteArray& bytes) { return XyzTileProvider::saveTileToDisk(path, bytes); }
    static void setFetchTimeout(int ms) { XyzTileProvider::setFetchTimeoutMs(ms); }
    static int fetchTimeout() { return XyzTileProvider::fetchTimeoutMs(); }
    // One download thread serves the queue strictly by priority.
    static void setDownloadThreads(int n) { XyzTileProvider::tileDownloadPool().setMaxThreadCount(n); }
    static int downloadThreads() { return XyzTileProvider::tileDownloadPool().maxThreadCount(); }
    static QImage load(const QString& path, qint64* r, qint64* d) { return XyzTileProvider::loadTileFromDisk(path, r, d); }
};

} // namespace Vantrel::Formats::Raster::Xyz
