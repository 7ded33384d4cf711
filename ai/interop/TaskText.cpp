#include "ai/interop/TaskText.h"

#include <cstring>
#include <new>

namespace Vantrel::AI {

char* copyTaskString(const QByteArray& bytes)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    auto* text = static_cast<char*>(::operator new(size + 1));
    if (size > 0)
        std::memcpy(text, bytes.constData(), size);
    text[size] = '\0';
    return text;
}

} // namespace Vantrel::AI
