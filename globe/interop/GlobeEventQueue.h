#pragma once

// The bounded event queue of one globe: at most 256 events, one pending event
// per coalescing type, the oldest event giving way (and counted) when full.
// GUI thread only; no lock.

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <deque>

namespace Vantrel3D::GlobeRuntime::Interop {

struct GlobeEvent {
    QString type;
    QJsonObject data;
    std::uint64_t sequence = 0;
};

class VANTREL_GLOBE_EXPORT GlobeEventQueue {
public:
    static constexpr std::size_t kCapacity = 256;

    void push(const QString& type, QJsonObject data);

    // Writes the overflow report, else the oldest event, by the caller-buffer
    // convention (the caller has checked `required` and the buffer pair).
    // 0 written (the event leaves the queue), 1 nothing pending (*required 0),
    // -4 or -6 with everything still pending.
    std::int32_t poll(char* buffer, std::uint32_t capacity, std::uint32_t* required);

    const std::deque<GlobeEvent>& pending() const { return events; }
    std::uint64_t droppedEvents() const { return dropped; }

private:
    std::deque<GlobeEvent> events;
    std::uint64_t nextSequence = 0;
    std::uint64_t dropped = 0;
};

} // namespace Vantrel3D::GlobeRuntime::Interop
