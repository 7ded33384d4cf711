#include "core/foundation/operations/InteropText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Room for every unit: written in place, with no copy the size of the text.
    if (buffer && capacity > text.size()) {
        const int length = static_cast<int>(text.toWCharArray(buffer));
        buffer[length] = L'\0';
        return length;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(text.size()) + 1);
    const int length = static_cast<int>(text.toWCharArray(wide.data()));
    if (buffer && capacity > 0) {
        const int copied = std::min(capacity - 1, length);
        std::copy_n(wide.data(), copied, buffer);
        buffer[copied] = L'\0';
    }
    return length;
}

int copyUtf8ToWide(const QByteArray& text, wchar_t* buffer, int capacity)
{
    // An answer made of ASCII, as JSON usually is, is one unit per byte.
    if (buffer && capacity > text.size()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
        const qsizetype size = text.size();
        unsigned char any = 0;
        qsizetype i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time: an answer can be megabytes of text.
        static_assert(sizeof(wchar_t) == 4);
        const __m128i zero = _mm_setzero_si128();
        __m128i seen = zero;
        for (; i + 16 <= size; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            seen = _mm_or_si128(seen, chunk);
            const __m128i low = _mm_unpacklo_epi8(chunk, zero);
            const __m128i high = _mm_unpackhi_epi8(chunk, zero);
            auto* out = reinterpret_cast<__m128i*>(buffer + i);
            _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
        }
        if (_mm_movemask_epi8(seen) != 0)
            any = 0x80;
#endif
        for (; i < size; ++i) {
            any |= bytes[i];
            buffer[i] = static_cast<wchar_t>(bytes[i]);
        }
        if (any < 0x80) {
            buffer[size] = L'\0';
            return static_cast<int>(size);
        }
    }
    return copyTextToWide(QString::fromUtf8(text), buffer, capacity);
}

} // namespace Vantrel::Core::Interop
