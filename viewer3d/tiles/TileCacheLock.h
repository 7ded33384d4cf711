#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QLockFile;

namespace Vantrel3D {

// The tile cache folder's lock file, taken without waiting and released with
// the object. The file holds what QLockFile writes and carries its flock, so
// QLockFile users in other processes judge it by their usual rules; unlike
// QLockFile it is not flushed to disk: it guards no data, and one left behind
// by a crash is stale by those same rules. A file already in place is handed
// to QLockFile, which takes it over when it is stale.
class VANTREL_VIEWER3D_EXPORT TileCacheLock {
public:
    explicit TileCacheLock(const QString& path);
    ~TileCacheLock();
    TileCacheLock(const TileCacheLock&) = delete;
    TileCacheLock& operator=(const TileCacheLock&) = delete;

    bool isLocked() const;

    // The lock file's text for this process: pid, program name, host name,
    // machine and boot ids, one per line.
    static QByteArray text();

private:
    QByteArray m_path;
    int m_fd = -1;
    std::unique_ptr<QLockFile> m_takenOver;
};

} // namespace Vantrel3D
