#pragma once

#include "core/foundation/operations/InteropText.h"
#include "core/services/agent/GisOperationPlan.h"
#include "core/services/agent/GisOperationValidationContext.h"
#include "core/services/agent/GisOperationVerdict.h"

#include <QJsonObject>
#include <QString>

#include <exception>

namespace Vantrel::Core::Agent {

// The boundary shared by the agent C families: every call that returns text
// clears its family's last error, and any exception becomes -1 with the message
// stored and the caller's buffer untouched.
class AgentInterop
{
public:
    AgentInterop() = delete;

    template <typename Family, typename Produce>
    static int textCall(wchar_t* buffer, int capacity, Produce&& produce) noexcept
    {
        return Interop::InteropLastError<Family>::guard(
            -1, QStringLiteral("Unexpected agent interop failure"),
            [&] { return Interop::copyTextToWide(produce(), buffer, capacity); });
    }

    template <typename Family>
    static int lastError(wchar_t* buffer, int capacity) noexcept
    {
        return Interop::InteropLastError<Family>::copyToNoThrow(buffer, capacity);
    }

    // The NUL-terminated request (null reads as empty) as a JSON object; otherwise
    // throws std::invalid_argument with the given message.
    static QJsonObject requestObject(const wchar_t* requestJson, const char* message);

    // The member (an empty object when missing or not an object) read as a plan by
    // the catalogue; throws its std::invalid_argument.
    static GisOperationPlan planMember(const QJsonObject& request, const QString& key);

    // "permissions", "allowedOperations", "confirmationRequiredOperations" (string
    // sets), "confirmed" and "sql"; the budget and the estimate stay zero.
    static GisOperationValidationContext validationContext(const QJsonObject& request);

    // "allowed", "confirmation-required", or the family's word for a denial.
    static QString responseStatus(GisOperationVerdict verdict, const QString& deniedStatus);
};

} // namespace Vantrel::Core::Agent
