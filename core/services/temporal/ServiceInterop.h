#pragma once

#include "core/foundation/operations/InteropText.h"

#include <QString>

#include <utility>

namespace Vantrel::Core::Temporal {

// The boundary of the temporal and embedding C families: each call but
// LastError and Destroy clears its family's last error, and no exception gets
// out; a failure stores the message and returns the family's failure value.
template <typename Family>
class ServiceInterop
{
public:
    using LastError = Interop::InteropLastError<Family>;

    // Runs the call after clearing the last error; on an exception returns failureValue.
    template <typename Result, typename Call>
    static Result guarded(Result failureValue, Call&& call) noexcept
    {
        return LastError::guard(failureValue, QStringLiteral("Unexpected failure."), std::forward<Call>(call));
    }

    // Text output in the caller-buffer convention: the full length, or -1.
    template <typename Produce>
    static int textCall(wchar_t* buffer, int capacity, Produce&& produce) noexcept
    {
        return guarded(-1, [&] { return Interop::copyTextToWide(produce(), buffer, capacity); });
    }

    static int lastError(wchar_t* buffer, int capacity) noexcept
    {
        return LastError::copyToNoThrow(buffer, capacity);
    }
};

} // namespace Vantrel::Core::Temporal
