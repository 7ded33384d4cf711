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
    // The whole units of `decimals` decimals that read back, or 0 for none
    // (0 never reads back to a positive magnitude).
    const auto unitsFor = [&](int decimals) {
        const double scale = powersOfTen[decimals];
        const double scaled = magnitude * scale;
        // Whole units by truncation: one instruction, where a rounding call
        // is a library call on this target. Below 2^49 the sum is exact enough.
        double units = static_cast<double>(static_cast<std::int64_t>(scaled + 0.5));
        if (readsBack(units, scale))
            return units;
        if (std::fabs(scaled - units) < 0.4)
            return 0.0;
        units += scaled > units ? 1.0 : -1.0;
        return readsBack(units, scale) ? units : 0.0;
    };
    int most = 17;
    while (most >= 0 && magnitude * powersOfTen[most] >= exactEnough)
        --most;
    if (most < 0 || unitsFor(most) == 0.0)
        return false;
    // A decimal that reads back still does with a zero after it, so the
    // fewest decimals are found by halves.
    int fewest = 0;
    while (fewest < most) {
        const int middle = (fewest + most) / 2;
        if (unitsFor(middle) != 0.0)
            most = middle;
        else
            fewest = middle + 1;
    }
    const int decimals = most;
    const double scale = powersOfTen[decimals];
    const double units = unitsFor(decimals);
    // Two decimals of this length read back: the nearer one is the
    // general algorithm's to find.
    if (readsBack(units - 1.0, scale) || readsBack(units + 1.0, scale))
        return false;
    const auto written = std::to_chars(digits, digits + 20, static_cast<std::int64_t>(units));
    const int length = static_cast<int>(written.ptr - digits);
    // A trailing zero would mean fewer decimals read back already.
    if (digits[length - 1] == '0')
        return false;
    count = length;
    exponent = length - 1 - decimals;
    return true;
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

// Digits go 24 at a time, whatever their count: every buffer here has that
// room, and a copy of fixed size is a few moves where one of any size is a call.
constexpr int CopyRun = 24;
constexpr int DigitRoom = 48;

char* putDigits(char* at, const char* from, int count)
{
    std::memcpy(at, from, CopyRun);
    return at + count;
}

// At most five zeros are ever written (more and the other form is shorter).
char* putZeros(char* at, int count)
{
    std::memset(at, '0', 8);
    return at + count;
}

// The text of a number that is not whole, composed in `text` (64 characters).
char* composeFraction(char* text, double value)
{
    char* at = text;
    if (value < 0.0)
        *at++ = '-';
    const double magnitude = std::fabs(value);
    char digits[DigitRoom];
    int count = 0;
    int exponent = 0;
    if (!shortDecimalDigits(magnitude, digits, count, exponent))
        generalDigits(magnitude, digits, count, exponent);
    const int point = exponent + 1; // digits before the decimal point
    // Plain form's length without writing it: a JSON answer may hold
    // millions of numbers.
    const int fixedLength = point <= 0 ? 2 - point + count : point >= count ? point : count + 1;
    const int magnitudeOfExponent = exponent < 0 ? -exponent : exponent;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (magnitudeOfExponent < 100 ? 2 : 3);
    if (fixedLength <= scientificLength) {
        if (point <= 0) {
            *at++ = '0';
            *at++ = '.';
            return putDigits(putZeros(at, -point), digits, count);
        }
        if (point >= count)
            return putZeros(putDigits(at, digits, count), point - count);
        at = putDigits(at, digits, point);
        *at++ = '.';
        return putDigits(at, digits + point, count - point);
    }
    *at++ = digits[0];
    if (count > 1) {
        *at++ = '.';
        at = putDigits(at, digits + 1, count - 1);
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    if (magnitudeOfExponent < 10)
        *at++ = '0';
    return std::to_chars(at, at + 4, magnitudeOfExponent).ptr;
}

} // namespace

char* writeJsonNumber(char* at, double value)
{
    // As Qt's JSON writer prints: the shortest digits that read back to the
    // same double, in plain or exponent form, whichever is shorter (plain on a
    // tie); zero as 0, non-finite as null. Qt keeps a whole number up to 2^53
    // as an integer, so those are all digits (500000, not 5e+05).
    if (!std::isfinite(value)) {
        std::memcpy(at, "null", 4);
        return at + 4;
    }
    if (value == 0.0) {
        *at = '0';
        return at + 1;
    }
    if (std::fabs(value) <= 9007199254740992.0) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value)
            return std::to_chars(at, at + JsonNumberMaxLength, whole).ptr;
    }
    char text[64];
    const char* end = composeFraction(text, value);
    std::memcpy(at, text, JsonNumberMaxLength);
    return at + (end - text);
}

void appendJsonNumber(QByteArray& out, double value)
{
    char text[JsonNumberMaxLength];
    out.append(text, writeJsonNumber(text, value) - text);
}

} // namespace Vantrel::Viewer::Interop
