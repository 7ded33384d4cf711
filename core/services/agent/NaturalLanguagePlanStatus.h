#pragma once

#include <cstdint>

namespace Vantrel::Core::Agent {

enum class NaturalLanguagePlanStatus : std::int32_t
{
    Executed = 0,             // allowed, executed and (with a store) recorded
    Denied = 1,               // validation denied the plan
    ConfirmationRequired = 2, // validation asks for user confirmation
    Rejected = 3,             // the request or the proposal was unusable
    Failed = 4,               // no executor, the executor failed, or recording failed
};

} // namespace Vantrel::Core::Agent
