#pragma once

#include <cstdint>

namespace Vantrel::AI {

// The preview colour of one class value; components are used as given.
struct AiClassColor
{
    std::int32_t code = 0;
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
};

} // namespace Vantrel::AI
