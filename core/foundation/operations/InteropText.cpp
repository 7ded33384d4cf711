#include "core/foundation/operations/InteropText.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

namespace Vantrel::Core::Interop {

QString textFromWide(const wchar_t* text)
{
    if (!text)
        return QString();
    return QString::fromWCharArray(text);
}

int copyTextToWide(const QString& text, wchar_t* buffer, int capacity)
{
    // A UTF-16 unit never becomes more than one wchar_t, so size() bounds the result.
    if (text.size() >= INT_MAX)
        throw std::length_error("Text is too long for a caller buffer");
    std::vector<wchar_t> wide(static_cast<std::size_t>(text.size()) + 1);
    const int length = static_cast<int>(text.toWCharArray(wide.data()));
    if (buffer && capacity > 0) {
        const int copied = std::min(capacity - 1, length);
        std::copy_n(wide.data(), copied, buffer);
        buffer[copied] = L'\0';
    }
    return length;
}

} // namespace Vantrel::Core::Interop
