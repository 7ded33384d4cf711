#pragma once

#include <exception>
#include <string>

namespace Vantrel::Testing {

// The message of the exception of type E that `call` throws, or "no exception";
// other exceptions pass through, so a wrong type fails the test loudly.
template <typename E = std::exception, typename Call>
std::string exceptionMessage(Call&& call)
{
    try {
        call();
    } catch (const E& error) {
        return error.what();
    }
    return "no exception";
}

} // namespace Vantrel::Testing
