#include "viewer/interop/JsonNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantrel::Viewer::Interop {

namespace {

constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shortest decimal digits that read back to `magnitude` (positive, not
// whole) and the exponent of the first, found by trying ever more decimals:
// a coordinate usually needs a handful, where the general algorithm costs
// several times as much. Both the whole number of scaled units and 10^k are
// exact doubles, so one division decides whether the decimal reads back.
// False where that does not hold, or where two decimals of that length read
// back and the nearer one would have to be told apart: the caller then asks
// the general algorithm.
bool shortDecimalDigits(double magnitude, char* digits, int& count, int& exponent)
{
    if (!(magnitude >= 1e-6 && magnitude < 1e15))
        return false;
    // Below 2^49 the scaled value is off by less than 1/16 of a unit, so
    // only a scaled value near a half can hide the decimal behind a neighbour.
    constexpr double exactEnough = 562949953421312.0; // 2^49
    const auto readsBack = [magnitude](double units, double scale) { return units / scale == magnitude; };
    for (int decimals = 0; decimals <= 17; ++decimals) {
        const double scale = powersOfTen[decimals];
        const double scaled = magnitude * scale;
        if (scaled >= exactEnough)
            return false;
        // Whole units by truncation: one instruction, where a rounding call
        // is a library call on this target. Below 2^49 the sum is exact enough.
        double units = static_cast<double>(static_cast<std::int64_t>(scaled + 0.5));
        if (!readsBack(units, scale)) {
            if (std::fabs(scaled - units) < 0.4)
                continue;
            units += scaled > units ? 1.0 : -1.0;
            if (!readsBack(units, scale))
                continue;
        }
        // Two decimals of this length read back: the nearer one is the
        // general algorithm's to find.
        if (readsBack(units - 1.0, scale) || readsBack(units + 1.0, scale))
            return false;
        char text[24];
        const auto written = std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(units));
        const int length = static_cast<int>(written.ptr - text);
        // A trailing zero would mean fewer decimals read back already.
        if (text[length - 1] == '0')
            return false;
        std::memcpy(digits, text, static_cast<std::size_t>(length));
        count = length;
        exponent = length - 1 - decimals;
        return true;
    }
    return false;
}

// The same through the general shortest round-trip conversion.
void generalDigits(double magnitude, char* digits, int& count, int& exponent)
{
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    const char* cursor = text;
    count = 0;
    for (; cursor < result.ptr && *cursor != 'e'; ++cursor) {
        if (*cursor != '.')
            digits[count++] = *cursor;
    }
    exponent = 0;
    std::from_chars(cursor + 1 + (cursor[1] == '+' ? 1 : 0), result.ptr, exponent);
}

char* put(char* at, const char* from, int length)
{
    std::memcpy(at, from, static_cast<std::size_t>(length));
    return at + length;
}

} // namespace

char* writeJsonNumber(char* at, double value)
{
    // As Qt's JSON writer prints: the shortest digits that read back to the
    // same double, in plain or exponent form, whichever is shorter (plain on a
    // tie); zero as 0, non-finite as null. Qt keeps a whole number up to 2^53
    // as an integer, so those are all digits (500000, not 5e+05).
    if (!std::isfinite(value))
        return put(at, "null", 4);
    if (value == 0.0) {
        *at = '0';
        return at + 1;
    }
    if (std::fabs(value) <= 9007199254740992.0 && std::trunc(value) == value)
        return std::to_chars(at, at + JsonNumberMaxLength, static_cast<std::int64_t>(value)).ptr;
    if (value < 0.0)
        *at++ = '-';
    const double magnitude = std::fabs(value);
    char digits[20];
    int count = 0;
    int exponent = 0;
    if (!shortDecimalDigits(magnitude, digits, count, exponent))
        generalDigits(magnitude, digits, count, exponent);
    const int point = exponent + 1; // digits before the decimal point
    // Plain form's length without writing it: a JSON answer may hold
    // millions of numbers.
    const int fixedLength = point <= 0 ? 2 - point + count : point >= count ? point : count + 1;
    const int magnitudeOfExponent = exponent < 0 ? -exponent : exponent;
    const int scientificLength =
        count + (count > 1 ? 1 : 0) + 2 + (magnitudeOfExponent < 100 ? 2 : 3);
    if (fixedLength <= scientificLength) {
        if (point <= 0) {
            at = put(at, "0.", 2);
            std::memset(at, '0', static_cast<std::size_t>(-point));
            at += -point;
            return put(at, digits, count);
        }
        if (point >= count) {
            at = put(at, digits, count);
            std::memset(at, '0', static_cast<std::size_t>(point - count));
            return at + (point - count);
        }
        at = put(at, digits, point);
        *at++ = '.';
        return put(at, digits + point, count - point);
    }
    *at++ = digits[0];
    if (count > 1) {
        *at++ = '.';
        at = put(at, digits + 1, count - 1);
    }
    at = put(at, exponent < 0 ? "e-" : "e+", 2);
    if (magnitudeOfExponent < 10)
        *at++ = '0';
    return std::to_chars(at, at + 4, magnitudeOfExponent).ptr;
}

void appendJsonNumber(QByteArray& out, double value)
{
    char text[JsonNumberMaxLength];
    out.append(text, writeJsonNumber(text, value) - text);
}

} // namespace Vantrel::Viewer::Interop
