#include "globe/interop/GlobeEventQueue.h"

#include "globe/interop/GlobeInteropText.h"

#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>

#include <algorithm>

namespace Vantrel3D::GlobeRuntime::Interop {

namespace {

bool coalesces(const QString& type)
{
    return type == QLatin1String("cameraChanged") || type == QLatin1String("optionsChanged")
        || type == QLatin1String("analysisChanged") || type == QLatin1String("measurementChanged");
}

QByteArray eventText(const QString& type, const QJsonObject& data, std::uint64_t sequence)
{
    const QJsonObject object{{QStringLiteral("data"), data},
                             {QStringLiteral("schemaVersion"), 1},
                             {QStringLiteral("sequence"), QString::number(sequence)},
                             {QStringLiteral("type"), type}};
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact);
}

} // namespace

void GlobeEventQueue::push(const QString& type, QJsonObject data)
{
    if (coalesces(type)) {
        const auto same = std::find_if(events.begin(), events.end(),
                                       [&](const GlobeEvent& event) { return event.type == type; });
        if (same != events.end())
            events.erase(same);
    }
    if (events.size() >= kCapacity) {
        events.pop_front();
        ++dropped;
    }
    events.push_back(GlobeEvent{type, std::move(data), ++nextSequence});
}

std::int32_t GlobeEventQueue::poll(char* buffer, std::uint32_t capacity, std::uint32_t* required)
{
    if (dropped > 0) {
        // Reports the gap just before the oldest event still queued.
        const std::uint64_t before = events.empty() ? nextSequence : events.front().sequence - 1;
        const QJsonObject data{{QStringLiteral("dropped"), QString::number(dropped)}};
        const std::int32_t status = writeText(eventText(QStringLiteral("overflow"), data, before), buffer,
                                              capacity, required);
        if (status == 0)
            dropped = 0;
        return status;
    }
    if (events.empty()) {
        *required = 0;
        return 1;
    }
    const GlobeEvent& oldest = events.front();
    const std::int32_t status = writeText(eventText(oldest.type, oldest.data, oldest.sequence), buffer, capacity,
                                          required);
    if (status == 0)
        events.pop_front();
    return status;
}

} // namespace Vantrel3D::GlobeRuntime::Interop
