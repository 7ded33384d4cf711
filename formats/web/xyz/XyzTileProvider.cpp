#include "formats/web/xyz/XyzTileProvider.h"

#include "formats/web/xyz/XyzTileProviderState.h"

#include <QDir>
#include <QMutexLocker>

namespace Vantrel::Formats::Raster::Xyz {

using Vantrel::Core::Layers::Providers::GisLayerProviderType;
using Vantrel::Formats::Common::DiagnosticsSnapshot;

XyzTileProvider::XyzTileProvider() : state(QSharedPointer<XyzTileProviderState>::create()) {}

XyzTileProvider::XyzTileProvider(QString urlTemplate) : XyzTileProvider()
{
    state->urlTemplate = std::move(urlTemplate);
}

XyzTileProvider::XyzTileProvider(const XyzTileProvider& other) = default;
XyzTileProvider& XyzTileProvider::operator=(const XyzTileProvider& other) = default;
XyzTileProvider::~XyzTileProvider() = default;

GisLayerProviderType XyzTileProvider::providerType()
{
    return GisLayerProviderType::Tile;
}

QString XyzTileProvider::providerName()
{
    return QStringLiteral("xyz");
}

QString XyzTileProvider::source()
{
    return templateCopy();
}

bool XyzTileProvider::isOpen() const
{
    return !templateCopy().isEmpty();
}

const QString& XyzTileProvider::urlTemplate() const
{
    return state->urlTemplate;
}

QString XyzTileProvider::templateCopy() const
{
    QMutexLocker lock(&state->mutex);
    return state->urlTemplate;
}

void XyzTileProvider::setUrlTemplate(const QString& urlTemplate)
{
    QMutexLocker lock(&state->mutex);
    if (state->urlTemplate == urlTemplate)
        return;
    state->urlTemplate = urlTemplate;
    state->memoryTileCache.clear();
    state->requestsInFlight.clear();
}

int XyzTileProvider::tileSize() const
{
    QMutexLocker lock(&state->mutex);
    return state->tileSize;
}

void XyzTileProvider::setTileSize(int tileSize)
{
    const int size = qMax(tileSize, 1);
    QMutexLocker lock(&state->mutex);
    if (state->tileSize == size)
        return;
    state->tileSize = size;
    state->memoryTileCache.clear();
    state->requestsInFlight.clear();
}

QString XyzTileProvider::attribution() const
{
    QMutexLocker lock(&state->mutex);
    return state->attribution;
}

void XyzTileProvider::setAttribution(const QString& attribution)
{
    QMutexLocker lock(&state->mutex);
    state->attribution = attribution;
}

QString XyzTileProvider::configuredCacheDirectory() const
{
    QMutexLocker lock(&state->mutex);
    return state->cacheDirectory;
}

void XyzTileProvider::setCacheDirectory(const QString& directory)
{
    const QString cleaned = QDir::cleanPath(directory);
    QMutexLocker lock(&state->mutex);
    state->cacheDirectory = cleaned;
}

QString XyzTileProvider::cacheDirectory() const
{
    const QString configured = configuredCacheDirectory();
    return configured.isEmpty() ? defaultCacheDirectory() : configured;
}

bool XyzTileProvider::localCacheEnabled() const
{
    QMutexLocker lock(&state->mutex);
    return state->localCacheEnabled;
}

void XyzTileProvider::setLocalCacheEnabled(bool enabled)
{
    QMutexLocker lock(&state->mutex);
    state->localCacheEnabled = enabled;
}

QString XyzTileProvider::defaultCacheFolderName() const
{
    QMutexLocker lock(&state->mutex);
    return state->defaultCacheFolderName;
}

void XyzTileProvider::setDefaultCacheFolderName(const QString& name)
{
    QMutexLocker lock(&state->mutex);
    state->defaultCacheFolderName = name;
}

DiagnosticsSnapshot XyzTileProvider::diagnosticsSnapshot() const
{
    QMutexLocker lock(&state->mutex);
    DiagnosticsSnapshot s;
    s.memoryHits = state->memoryHits;
    s.memoryMisses = state->memoryMisses;
    s.diskHits = state->diskHits;
    s.diskMisses = state->diskMisses;
    s.downloadsStarted = state->downloadsStarted;
    s.downloadsSucceeded = state->downloadsSucceeded;
    s.downloadsFailed = state->downloadsFailed;
    s.bytesDownloaded = state->bytesDownloaded;
    s.downloadMs = state->downloadMs;
    s.diskReadMs = state->diskReadMs;
    s.decodeMs = state->decodeMs;
    const qint32 depth = qint32(state->requestsInFlight.size());
    s.networkQueueDepth = depth;
    s.maxNetworkQueueDepth = qMax(state->maxNetworkQueueDepth, depth);
    return s;
}

} // namespace Vantrel::Formats::Raster::Xyz
