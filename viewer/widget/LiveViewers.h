#pragma once

#include <functional>

class QObject;

namespace Vantrel::Viewer {

class GisViewer;

// The viewers that exist now, so that a handle from a host (a bare pointer)
// is looked up instead of trusted: a destroyed or foreign one is not found.
namespace LiveViewers {

// Called by the viewer's constructor with itself twice: as the handle and as
// the QObject that posted calls run on.
void add(GisViewer* viewer, QObject* object);
void remove(GisViewer* viewer);
// The viewer behind `handle`, or null when no live viewer has that address.
GisViewer* find(const void* handle);
// Queues `call` on the thread of the live viewer behind `handle` (dropped if
// the viewer goes first); false when there is none. The viewer cannot be
// destroyed while the call is queued.
bool postToOwner(const void* handle, std::function<void()> call);

} // namespace LiveViewers
} // namespace Vantrel::Viewer
