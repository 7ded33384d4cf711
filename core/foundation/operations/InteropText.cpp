#include "core/foundation/operations/InteropText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Vantrel::Core::Interop {

QString textFromWide(const wchar_t* text)
{
    if (!text)
        return QString();
    // Decoded unit by unit: Qt's decoder would map units past U+10FFFF to
    // unrelated characters, merge surrogate pairs, turn a lone surrogate into
    // "?" and drop a leading U+FEFF, so different inputs would read the same.
    QString decoded;
    for (const wchar_t* unit = text; *unit != L'\0'; ++unit) {
        const char32_t code = static_cast<char32_t>(static_cast<std::uint32_t>(*unit));
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            throw std::invalid_argument("Text is not valid UTF-32.");
        if (code < 0x10000) {
            decoded.append(QChar(static_cast<char16_t>(code)));
        } else {
            decoded.append(QChar(QChar::highSurrogate(code)));
            decoded.append(QChar(QChar::lowSurrogate(code)));
        }
    }
    return decoded;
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
