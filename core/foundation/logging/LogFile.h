#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace Vantrel::Core::Common {

// The log file held open between lines. Before each line a stat of the path
// tells whether it still names the open file; a file that was deleted, moved
// or replaced is reopened, so every line lands where a fresh open would put it.
//
// The stat stays on every line: it is the one check that sees, before the line
// is written, every way the path can stop naming the file (the file or any
// folder above it moved, deleted, replaced) and an emptied file. A file watch
// cannot: the log's own writes raise the same change events as a truncation,
// it sees nothing of the folders, and read from a watcher thread it lets a line
// written right after a deletion land in the deleted file; checking every N
// lines or milliseconds loses such lines the same way.
// Not thread-safe: the Logger calls it under its mutex.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Makes sure the open file is the one the path names and tells its size;
    // false when it cannot be opened.
    bool open(const QString& path, qint64& size);
    // Appends the bytes in one write; a failed write drops them.
    void write(const QByteArray& bytes);
    void close();

private:

    int m_fd = -1;
    QString m_path;
    QByteArray m_nativePath;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace Vantrel::Core::Common
