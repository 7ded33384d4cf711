#pragma once

#include <cstdint>

namespace Vantrel::Core::Agent {

// Outcome of validating a plan; audit text "allow", "deny", "confirmation-required".
enum class GisOperationVerdict : std::int32_t
{
    Allow = 0,
    Deny = 1,
    ConfirmationRequired = 2,
};

} // namespace Vantrel::Core::Agent
