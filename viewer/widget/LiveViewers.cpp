#include "viewer/widget/LiveViewers.h"

#include "viewer/widget/GisViewer.h"

#include <QMetaObject>

#include <mutex>
#include <unordered_set>

namespace Vantrel::Viewer::LiveViewers {

namespace {

std::mutex& liveMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Never destroyed: viewers may outlive static destruction at exit.
std::unordered_set<const void*>& live()
{
    static auto* set = new std::unordered_set<const void*>;
    return *set;
}

} // namespace

void add(GisViewer* viewer)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    live().insert(viewer);
}

void remove(GisViewer* viewer)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    live().erase(viewer);
}

GisViewer* find(const void* handle)
{
    if (handle == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(liveMutex());
    return live().count(handle) != 0 ? static_cast<GisViewer*>(const_cast<void*>(handle)) : nullptr;
}

bool postToOwner(const void* handle, std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    if (handle == nullptr || live().count(handle) == 0)
        return false;
    // The destructor removes the viewer under this lock first, so it is
    // alive while the call is posted.
    auto* viewer = static_cast<QObject*>(static_cast<GisViewer*>(const_cast<void*>(handle)));
    return QMetaObject::invokeMethod(viewer, std::move(call), Qt::QueuedConnection);
}

} // namespace Vantrel::Viewer::LiveViewers
