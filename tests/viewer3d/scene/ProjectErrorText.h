#pragma once

#include <stdexcept>
#include <string>

// The message of the std::runtime_error a project codec call throws, "" when
// it returns, "(other exception)" for anything else.
template<typename Call>
std::string projectErrorText(Call&& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    } catch (...) {
        return "(other exception)";
    }
    return {};
}
