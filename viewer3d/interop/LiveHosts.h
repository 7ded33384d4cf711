#pragma once

#include <functional>

class QObject;
class QThread;

namespace Vantrel3D::Interop {

// The viewer handles that exist now, so that a handle from a host (a bare
// pointer) is looked up instead of trusted: a destroyed or foreign one is
// not found and nothing behind it is read.
namespace LiveHosts {

// Called by the host's constructor and, first thing, by its destructor, with
// the host as the QObject whose address is its handle.
void add(QObject* host, QThread* owner);
void remove(QObject* host);
// Whether `handle` is a live host; its creating thread goes to `owner`.
bool find(const void* handle, QThread** owner);
// Queues `call` on the creating thread of the live host behind `handle`
// (dropped if the host goes first); false when there is none.
bool postToOwner(const void* handle, std::function<void()> call);

} // namespace LiveHosts
} // namespace Vantrel3D::Interop
