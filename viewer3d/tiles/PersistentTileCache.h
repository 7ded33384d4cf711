#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/tiles/CachedTileResponse.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <optional>

namespace Vantrel3D {

// On-disk cache of downloaded tile resources, one self-validating entry file
// per URL and partition, bounded by bytes and entries. The folder's lock file
// serialises every get and put across threads and processes without waiting.
class VANTREL_VIEWER3D_EXPORT PersistentTileCache {
public:
    explicit PersistentTileCache(QString root = {}, qint64 budgetBytes = 536870912, int maxEntries = 2048,
                                 QByteArray partition = {});

    static QString defaultRoot();

    std::optional<CachedTileResponse> get(const QUrl& url, qint64 limit, const std::atomic<bool>& cancel) const;
    void put(const QUrl& url, const CachedTileResponse& response, const std::atomic<bool>& cancel) const;
    // As above, with the payload's SHA-256 (sha256Hex) already worked out by the caller.
    void put(const QUrl& url, const CachedTileResponse& response, const QString& payloadSha256,
             const std::atomic<bool>& cancel) const;

    // The entry file name stem of a URL in this cache's partition.
    QString entryKey(const QUrl& url) const;
    QString entryPath(const QUrl& url) const;

    QString root;
    qint64 budgetBytes = 536870912;
    int maxEntries = 2048;
    QByteArray partition;
};

// Valid http/https URL with a host, without user info and fragment.
VANTREL_VIEWER3D_EXPORT bool acceptableHttpUrl(const QUrl& url);

} // namespace Vantrel3D
