#include "viewer/widget/LiveViewers.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <unordered_map>

namespace Vantrel::Viewer::LiveViewers {

namespace {

std::mutex& liveMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Never destroyed: viewers may outlive static destruction at exit.
// Handle -> the viewer as a QObject.
std::unordered_map<const void*, QObject*>& live()
{
    static auto* map = new std::unordered_map<const void*, QObject*>;
    return *map;
}

} // namespace

void add(GisViewer* viewer, QObject* object)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    live()[viewer] = object;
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
    const auto found = handle != nullptr ? live().find(handle) : live().end();
    if (found == live().end())
        return false;
    // The destructor removes the viewer under this lock first, so it is
    // alive while the call is posted.
    return QMetaObject::invokeMethod(found->second, std::move(call), Qt::QueuedConnection);
}

} // namespace Vantrel::Viewer::LiveViewers
