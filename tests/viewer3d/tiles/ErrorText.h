#pragma once

#include <stdexcept>
#include <string>

// The message of the runtime error a call throws, or "no error".
template <typename F>
std::string errorOf(F&& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}
