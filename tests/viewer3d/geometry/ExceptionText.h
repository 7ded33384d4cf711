#pragma once

#include <stdexcept>
#include <string>

namespace Vantrel3DTest {

// The message of the std::runtime_error the call throws, or "no exception".
template <typename F>
std::string messageOf(F&& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no exception";
}

} // namespace Vantrel3DTest
