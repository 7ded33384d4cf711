#pragma once

#include <cstdint>

namespace Vantrel::Analysis {

enum class AiPromptDigitizerState : std::int32_t {
    Editing = 0,
    Previewed = 1,
    Accepted = 2,
};

} // namespace Vantrel::Analysis
