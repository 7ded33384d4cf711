#include "core/foundation/serialization/GisNumberFormat.h"

#include <QLocale>

#include <cstdint>
#include <cstring>

namespace Vantrel::Core::Serialization {

namespace {

constexpr std::uint64_t TenPow16 = 10000000000000000ULL;

char* writeUnsigned(std::uint64_t value, char* out)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

} // namespace

QString GisNumberFormat::formatFixed16(double value)
{
    char buffer[MaxFixed16Length];
    const qsizetype length = formatFixed16(value, buffer);
    return QString::fromLatin1(buffer, length);
}

qsizetype GisNumberFormat::formatFixed16(double value, char* out)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    if (biased == 0x7ff)
        return formatWithQt(value, out); // nan, inf

    // value = mantissa * 2^exponent, exactly.
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t(1) << 52);
    const int exponent = biased == 0 ? -1074 : biased - 1075;

    std::uint64_t integral = 0;
    std::uint64_t decimals = 0; // the 16 decimal places as an integer
    if (mantissa == 0) {
        // zero of either sign
    } else if (exponent >= 0) {
        if (exponent > 10)
            return formatWithQt(value, out);
        integral = mantissa << exponent;
    } else {
        const int shift = -exponent;
        // mantissa * 10^16 < 2^107, so from a shift of 108 on even the first
        // of the 16 places rounds to zero.
        if (shift < 108) {
            unsigned __int128 part = mantissa;
            if (shift < 64) {
                integral = mantissa >> shift;
                part = mantissa & ((std::uint64_t(1) << shift) - 1);
            }
            const unsigned __int128 scaled = part * TenPow16;
            decimals = static_cast<std::uint64_t>(scaled >> shift);
            // Exact remainder; half-way and above rounds away from zero.
            if ((scaled >> (shift - 1)) & 1)
                ++decimals;
            if (decimals == TenPow16) {
                decimals = 0;
                ++integral;
            }
        }
    }

    char* p = out;
    if (integral == 0 && decimals == 0) {
        *p++ = '0';
        return p - out;
    }
    if (negative)
        *p++ = '-';
    p = writeUnsigned(integral, p);
    if (decimals != 0) {
        *p++ = '.';
        char places[16];
        for (int i = 15; i >= 0; --i) {
            places[i] = static_cast<char>('0' + decimals % 10);
            decimals /= 10;
        }
        int used = 16;
        while (places[used - 1] == '0')
            --used;
        std::memcpy(p, places, static_cast<size_t>(used));
        p += used;
    }
    return p - out;
}

qsizetype GisNumberFormat::formatWithQt(double value, char* out)
{
    QString text = QLocale::c().toString(value, 'f', 16);
    if (text.contains(QLatin1Char('.'))) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char('0'))
            --end;
        if (end > 0 && text.at(end - 1) == QLatin1Char('.'))
            --end;
        text.truncate(end);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    const QByteArray latin = text.toLatin1();
    const qsizetype length = qMin(latin.size(), MaxFixed16Length);
    std::memcpy(out, latin.constData(), static_cast<size_t>(length));
    return length;
}

} // namespace Vantrel::Core::Serialization
