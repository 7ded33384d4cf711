#include "viewer/interop/JsonNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantrel::Viewer::Interop {

void appendJsonNumber(QByteArray& out, double value)
{
    // As Qt's JSON writer prints: the shortest digits that read back to the
    // same double, in plain or exponent form, whichever is shorter (plain on a
    // tie); zero as 0, non-finite as null. Qt keeps a whole number up to 2^53
    // as an integer, so those are all digits (500000, not 5e+05).
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0.0) {
        out += '0';
        return;
    }
    if (std::fabs(value) <= 9007199254740992.0 && std::trunc(value) == value) {
        char whole[24];
        const auto written = std::to_chars(whole, whole + sizeof whole, static_cast<std::int64_t>(value));
        out.append(whole, written.ptr - whole);
        return;
    }
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* cursor = text;
    if (*cursor == '-') {
        out += '-';
        ++cursor;
    }
    char digits[20];
    int count = 0;
    for (; cursor < result.ptr && *cursor != 'e'; ++cursor) {
        if (*cursor != '.')
            digits[count++] = *cursor;
    }
    int exponent = 0;
    std::from_chars(cursor + 1 + (cursor[1] == '+' ? 1 : 0), result.ptr, exponent);
    const int point = exponent + 1; // digits before the decimal point
    // Both forms on the stack: a JSON answer may hold millions of numbers.
    char fixed[360];
    int fixedLength = 0;
    const auto put = [&](char c, int times) {
        std::memset(fixed + fixedLength, c, static_cast<std::size_t>(times));
        fixedLength += times;
    };
    const auto putDigits = [&](const char* from, int length) {
        std::memcpy(fixed + fixedLength, from, static_cast<std::size_t>(length));
        fixedLength += length;
    };
    if (point <= 0) {
        putDigits("0.", 2);
        put('0', -point);
        putDigits(digits, count);
    } else if (point >= count) {
        putDigits(digits, count);
        put('0', point - count);
    } else {
        putDigits(digits, point);
        put('.', 1);
        putDigits(digits + point, count - point);
    }
    const int magnitude = exponent < 0 ? -exponent : exponent;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (magnitude < 10 ? 2 : magnitude < 100 ? 2 : 3);
    if (fixedLength <= scientificLength) {
        out.append(fixed, fixedLength);
        return;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, count - 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    char number[8];
    const auto written = std::to_chars(number, number + sizeof number, magnitude);
    if (magnitude < 10)
        out += '0';
    out.append(number, written.ptr - number);
}

} // namespace Vantrel::Viewer::Interop
