#pragma once

#include <exception>
#include <functional>
#include <string>

namespace Vantrel::AI::Testing {

// The message of what f throws, or "no error".
inline std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

} // namespace Vantrel::AI::Testing
