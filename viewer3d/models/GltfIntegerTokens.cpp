#include "viewer3d/models/GltfIntegerTokens.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Vantrel3D {

namespace {

enum class Reading { Integer, NotWhole, OutOfRange };

thread_local std::string fault;

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// The exact value of a JSON number: its significant digits and a power of
// ten, read without rounding so that 36.0000000000000000001 is no integer.
Reading readInteger(std::string_view text, std::uint64_t maximum, std::uint64_t& value)
{
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    std::string digits;
    long long exponent = 0;
    const std::size_t integerStart = i;
    while (i < text.size() && digit(text[i]))
        digits += text[i++];
    const std::size_t integerDigits = i - integerStart;
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0'))
        return Reading::NotWhole;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fractionStart = ++i;
        while (i < text.size() && digit(text[i]))
            digits += text[i++];
        if (i == fractionStart)
            return Reading::NotWhole;
        exponent -= static_cast<long long>(i - fractionStart);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        const std::size_t exponentStart = i;
        long long written = 0;
        while (i < text.size() && digit(text[i])) {
            // Far past any digit count a token can hold: the sign alone decides.
            if (written < 100000)
                written = written * 10 + (text[i] - '0');
            ++i;
        }
        if (i == exponentStart)
            return Reading::NotWhole;
        exponent += negativeExponent ? -written : written;
    }
    if (i != text.size())
        return Reading::NotWhole;

    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        value = 0;
        return Reading::Integer;
    }
    std::size_t last = digits.size();
    while (digits[last - 1] == '0') {
        --last;
        ++exponent;
    }
    if (exponent < 0)
        return Reading::NotWhole;
    const long long length = static_cast<long long>(last - first) + exponent;
    if (negative || length > 19)
        return Reading::OutOfRange;
    std::uint64_t v = 0;
    for (std::size_t d = first; d < last; ++d)
        v = v * 10 + static_cast<std::uint64_t>(digits[d] - '0');
    for (long long e = 0; e < exponent; ++e)
        v *= 10;
    if (v > maximum)
        return Reading::OutOfRange;
    value = v;
    return Reading::Integer;
}

std::uint64_t readToken(const char* token, std::size_t capacity, std::uint64_t maximum)
{
    const std::string_view text(token, strnlen(token, capacity));
    std::uint64_t value = 0;
    const Reading reading = text.size() + 1 >= capacity ? Reading::OutOfRange : readInteger(text, maximum, value);
    if (reading == Reading::Integer)
        return value;
    if (fault.empty()) {
        const std::string shown =
            text.size() > 40 ? std::string(text.substr(0, 40)) + "..." : std::string(text);
        fault = "glTF integer value " + shown
            + (reading == Reading::NotWhole ? " is not a whole number." : " is out of range.");
    }
    return 0;
}

} // namespace

int gltfIntToken(const char* token, std::size_t capacity)
{
    return static_cast<int>(readToken(token, capacity, INT_MAX));
}

long long gltfSizeToken(const char* token, std::size_t capacity)
{
    return static_cast<long long>(readToken(token, capacity, LLONG_MAX));
}

void clearGltfIntegerFault()
{
    fault.clear();
}

std::string gltfIntegerFault()
{
    return fault;
}

} // namespace Vantrel3D
