#include "FolderOpenWatcher.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

FolderOpenWatcher::FolderOpenWatcher(const QString& folder)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd >= 0)
        m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
}

FolderOpenWatcher::~FolderOpenWatcher()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderOpenWatcher::isValid() const
{
    return m_fd >= 0 && m_watch >= 0;
}

bool FolderOpenWatcher::takeAccess()
{
    alignas(inotify_event) char buffer[4096];
    bool seen = false;
    while (::read(m_fd, buffer, sizeof buffer) > 0)
        seen = true;
    return seen;
}
