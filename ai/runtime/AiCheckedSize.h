#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>

namespace Vantrel::AI {

// Size arithmetic for buffers whose dimensions come from files and requests.
struct AiCheckedSize
{
    // The product of non-negative factors; throws std::invalid_argument(message) on overflow.
    static std::int64_t product(std::initializer_list<std::int64_t> factors, const char* message)
    {
        std::int64_t result = 1;
        for (const std::int64_t f : factors) {
            if (f < 0 || (f > 0 && result > std::numeric_limits<std::int64_t>::max() / f))
                throw std::invalid_argument(message);
            result *= f;
        }
        return result;
    }

    static std::int64_t sum(std::int64_t a, std::int64_t b, const char* message)
    {
        if (b > std::numeric_limits<std::int64_t>::max() - a)
            throw std::invalid_argument(message);
        return a + b;
    }
};

} // namespace Vantrel::AI
