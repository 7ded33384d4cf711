#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace Vantrel3D::worker_detail {

// The private folder of one external worker run. The worker controls what is
// in it, so nothing found there is trusted: answers are read only from
// regular files directly inside it, and removal follows no link. Internal to
// the library; kill the worker's process group before the folder goes.
// At most maxBytes of the file at `path` when it is a regular file that is
// not a link (its folder is not followed either when it is a link); nothing
// when it is missing, a link, a FIFO, a device or a folder, or cannot be
// read. Never blocks on it.
std::optional<QByteArray> readWorkerFile(const QString& path, qint64 maxBytes);

class WorkerFolder {
public:
    WorkerFolder();
    WorkerFolder(const WorkerFolder&) = delete;
    WorkerFolder& operator=(const WorkerFolder&) = delete;
    ~WorkerFolder();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // readWorkerFile of the file `name` (no folder part) in this folder.
    std::optional<QByteArray> read(const QString& name, qint64 maxBytes) const;

    // Removes the folder with all its content; links are removed, never
    // followed, and read-only sub-folders are made writable first. False
    // when something could not be removed.
    bool remove();

private:
    QTemporaryDir m_dir;
    bool m_removed = false;
};

} // namespace Vantrel3D::worker_detail
