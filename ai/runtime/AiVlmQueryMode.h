#pragma once

#include <cstdint>

namespace Vantrel::AI {

// The kind of catalog query; unknown JSON text reads as Search.
enum class AiVlmQueryMode : std::int32_t
{
    Search = 0,
    Caption = 1,
    QuestionAnswer = 2,
    Detection = 3,
};

} // namespace Vantrel::AI
