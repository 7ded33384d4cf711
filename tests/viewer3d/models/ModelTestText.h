#pragma once

#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

namespace Vantrel3DTest {

// The message of the std::runtime_error the call throws, or "ok".
inline std::string outcome(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}

// Latin-1 text as a QString (the tests build JSON keys from literals).
inline QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace Vantrel3DTest
