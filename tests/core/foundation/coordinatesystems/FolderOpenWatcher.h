#pragma once

#include <QString>

// Reports whether anything in one folder was opened or read, through inotify.
class FolderOpenWatcher
{
public:
    explicit FolderOpenWatcher(const QString& folder);
    ~FolderOpenWatcher();

    FolderOpenWatcher(const FolderOpenWatcher&) = delete;
    FolderOpenWatcher& operator=(const FolderOpenWatcher&) = delete;

    bool isValid() const;

    // True when an open or read happened in the folder since the last call.
    bool takeAccess();

private:
    int m_fd = -1;
    int m_watch = -1;
};
