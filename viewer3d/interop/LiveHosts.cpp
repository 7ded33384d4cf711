#include "viewer3d/interop/LiveHosts.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <unordered_map>

namespace Vantrel3D::Interop::LiveHosts {

namespace {

std::mutex& liveMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Never destroyed: hosts may outlive static destruction at exit. The owner
// is kept here so that a check from another thread reads no host memory.
std::unordered_map<const void*, QThread*>& live()
{
    static auto* map = new std::unordered_map<const void*, QThread*>;
    return *map;
}

} // namespace

void add(QObject* host, QThread* owner)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    live()[host] = owner;
}

void remove(QObject* host)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    live().erase(host);
}

bool find(const void* handle, QThread** owner)
{
    if (handle == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(liveMutex());
    const auto found = live().find(handle);
    if (found == live().end())
        return false;
    if (owner != nullptr)
        *owner = found->second;
    return true;
}

bool postToOwner(const void* handle, std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(liveMutex());
    if (handle == nullptr || live().count(handle) == 0)
        return false;
    // The destructor removes the host under this lock first, so it is alive
    // while the call is posted; Qt drops the call if the host goes first.
    auto* host = static_cast<QObject*>(const_cast<void*>(handle));
    return QMetaObject::invokeMethod(host, std::move(call), Qt::QueuedConnection);
}

} // namespace Vantrel3D::Interop::LiveHosts
