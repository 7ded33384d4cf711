#pragma once

// The size-query half of the caller-buffer convention for C calls that change
// state: a call with a null or too small buffer keeps the response it made, so
// the retry with a large enough buffer reads that text instead of running the
// call a second time. Internal to the engine.

#include "core/foundation/operations/InteropText.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace Vantrel::Core::Interop {

// Family is the C family's tag type. A kept response answers only the very
// next call of the family from the same thread on the same handle (and
// serial, so a new object at a freed address is never answered for) with the
// same request text; any other call on that handle drops it.
template <typename Family>
class InteropKeptResponse
{
public:
    template <typename Produce>
    static int call(const void* handle, std::uint64_t serial, const QString& request, wchar_t* buffer, int capacity,
                    Produce&& produce)
    {
        std::optional<Kept>& kept = storage();
        if (kept && kept->handle == handle && kept->serial == serial && kept->request == request) {
            const int length = copyTextToWide(kept->response, buffer, capacity);
            if (fits(buffer, capacity, length))
                kept.reset();
            return length;
        }
        if (kept && kept->handle == handle)
            kept.reset();
        QString response = produce();
        const int length = copyTextToWide(response, buffer, capacity);
        if (!fits(buffer, capacity, length))
            kept = Kept{handle, serial, request, std::move(response)};
        return length;
    }

    // Another call on the handle, or the handle is going away.
    static void dropFor(const void* handle) noexcept
    {
        std::optional<Kept>& kept = storage();
        if (kept && kept->handle == handle)
            kept.reset();
    }

private:
    struct Kept
    {
        const void* handle = nullptr;
        std::uint64_t serial = 0;
        QString request;
        QString response;
    };

    static bool fits(const wchar_t* buffer, int capacity, int length) { return buffer && capacity > length; }

    static std::optional<Kept>& storage() noexcept
    {
        thread_local std::optional<Kept> kept;
        return kept;
    }
};

} // namespace Vantrel::Core::Interop
