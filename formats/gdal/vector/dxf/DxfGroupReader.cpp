#include "formats/gdal/vector/dxf/DxfGroupReader.h"

#include <QFile>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vantrel::Formats::Vector::Dxf::Detail {

namespace {

// The spare byte lets the read that finds the end land without growing the buffer.
constexpr qint64 ReadChunkBytes = qint64(1) << 24;
constexpr qsizetype SmallestGrowth = qsizetype(1) << 20;
// Longer numbers, or longer exponents, are left to Qt's own parsing.
constexpr qsizetype PlainNumberLength = 40;
constexpr qsizetype PlainExponentDigits = 4;

[[noreturn]] void cannotOpen(const QString& path)
{
    throw std::runtime_error(QStringLiteral("Cannot open DXF file: %1").arg(path).toStdString());
}

// The ASCII characters QChar::isSpace accepts.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

QByteArrayView trimmedBlanks(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && isBlank(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && isBlank(bytes.back()))
        bytes.chop(1);
    return bytes;
}

// Text mode drops every carriage return, not only those before a line feed.
// Compacts data[from, end) in place and returns its new end.
qsizetype dropCarriageReturns(char* data, qsizetype from, qsizetype end)
{
    auto* found = static_cast<char*>(std::memchr(data + from, '\r', std::size_t(end - from)));
    if (found == nullptr)
        return end;
    char* out = found;
    const char* in = found + 1;
    const char* const stop = data + end;
    while (in < stop) {
        const auto* next = static_cast<const char*>(std::memchr(in, '\r', std::size_t(stop - in)));
        const char* const runEnd = next == nullptr ? stop : next;
        std::memmove(out, in, std::size_t(runEnd - in));
        out += runEnd - in;
        if (next == nullptr)
            break;
        in = next + 1;
    }
    return out - data;
}

// Same result as QString::toInt(base 10) on ASCII text without blanks at its ends.
bool parseAsciiInt(QByteArrayView text, int& result)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    constexpr qint64 Limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
        if (value > Limit)
            return false;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    result = int(value);
    return true;
}

// Plain decimal numbers ([-]digits[.digits][e[+-]digits]) that come out as
// normal doubles, or as +0: there QString::toDouble and std::from_chars both
// give the correctly rounded value. Anything else (signs, other forms,
// underflow, overflow) is left to QString::toDouble: false means undecided.
bool plainDouble(QByteArrayView text, double& value)
{
    if (text.isEmpty() || text.size() > PlainNumberLength)
        return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    bool nonZero = false;
    const char* const integer = p;
    for (; p < end && isDigit(*p); ++p)
        nonZero = nonZero || *p != '0';
    if (p == integer)
        return false;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        for (; p < end && isDigit(*p); ++p)
            nonZero = nonZero || *p != '0';
        if (p == fraction)
            return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char* const exponent = p;
        while (p < end && isDigit(*p))
            ++p;
        if (p == exponent || p - exponent > PlainExponentDigits)
            return false;
    }
    if (p != end)
        return false;
    if (!nonZero) {
        if (negative)
            return false;
        value = 0.0;
        return true;
    }
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isnormal(value);
}

// Decoded on its own, a line gives what decoding the whole file gave it:
// the line feed that follows resets the decoder, so it is decoded with the
// line (a cut-off sequence then reads as it did mid-file) and dropped.
QString decodeUtf8(QByteArrayView bytes)
{
    // Only the file's own start may lose a byte-order mark; that one is skipped before.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Entity names the reader acts on, shared rather than built per entity.
struct SharedName {
    QLatin1String latin;
    QString text;
};

const std::array<SharedName, 12>& sharedNames()
{
    static const std::array<SharedName, 12> names = {{
        {QLatin1String("LWPOLYLINE"), QStringLiteral("LWPOLYLINE")},
        {QLatin1String("VERTEX"), QStringLiteral("VERTEX")},
        {QLatin1String("LINE"), QStringLiteral("LINE")},
        {QLatin1String("POINT"), QStringLiteral("POINT")},
        {QLatin1String("TEXT"), QStringLiteral("TEXT")},
        {QLatin1String("POLYLINE"), QStringLiteral("POLYLINE")},
        {QLatin1String("SEQEND"), QStringLiteral("SEQEND")},
        {QLatin1String("CIRCLE"), QStringLiteral("CIRCLE")},
        {QLatin1String("ARC"), QStringLiteral("ARC")},
        {QLatin1String("HATCH"), QStringLiteral("HATCH")},
        {QLatin1String("MTEXT"), QStringLiteral("MTEXT")},
        {QLatin1String("ENDSEC"), QStringLiteral("ENDSEC")},
    }};
    return names;
}

QString sharedName(QByteArrayView upper)
{
    for (const SharedName& name : sharedNames()) {
        if (QByteArrayView(name.latin.data(), name.latin.size()) == upper)
            return name.text;
    }
    return QString::fromLatin1(upper);
}

QString sharedName(QString upper)
{
    for (const SharedName& name : sharedNames()) {
        if (upper == name.text)
            return name.text;
    }
    return upper;
}

} // namespace

qsizetype DxfGroups::valueStart(qsizetype i) const
{
    qsizetype block = 0;
    for (const qsizetype start : m_blockStarts) {
        if (start > i)
            break;
        ++block;
    }
    return (block << m_offsetBits) + qsizetype(m_groups[std::size_t(i)].offset);
}

qsizetype DxfGroups::lineEnd(qsizetype from) const
{
    const char* const data = m_text.data();
    const auto size = qsizetype(m_text.size());
    const auto* found = static_cast<const char*>(std::memchr(data + from, '\n', std::size_t(size - from)));
    return found == nullptr ? size : found - data;
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

QByteArrayView DxfGroups::valueBytes(qsizetype i) const
{
    const qsizetype start = valueStart(i);
    qsizetype end = lineEnd(start);
    while (end > start && isBlank(m_text[std::size_t(end - 1)]))
        --end;
    return QByteArrayView(m_text.data() + start, end - start);
}

QString DxfGroups::value(qsizetype i) const
{
    const QByteArrayView bytes = valueBytes(i);
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    const qsizetype start = valueStart(i);
    const qsizetype end = lineEnd(start);
    const bool withLineFeed = end < qsizetype(m_text.size());
    QString text = decodeUtf8(QByteArrayView(m_text.data() + start, end - start + (withLineFeed ? 1 : 0)));
    if (withLineFeed)
        text.chop(1);
    return text.trimmed();
}

bool DxfGroups::valueDouble(qsizetype i, double& result) const
{
    if (plainDouble(valueBytes(i), result))
        return true;
    bool ok = false;
    result = value(i).toDouble(&ok);
    return ok && std::isfinite(result);
}

bool DxfGroups::valueInt(qsizetype i, int& result) const
{
    const QByteArrayView bytes = valueBytes(i);
    if (isAscii(bytes))
        return parseAsciiInt(bytes, result);
    bool ok = false;
    const int parsed = value(i).toInt(&ok, 10);
    if (ok)
        result = parsed;
    return ok;
}

bool DxfGroups::valueIs(qsizetype i, QLatin1String name) const
{
    const QByteArrayView bytes = valueBytes(i);
    if (!isAscii(bytes))
        return value(i).compare(name, Qt::CaseInsensitive) == 0;
    if (bytes.size() != name.size())
        return false;
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        if (asciiLower(bytes[k]) != asciiLower(name[k].toLatin1()))
            return false;
    }
    return true;
}

QString DxfGroups::valueUpper(qsizetype i) const
{
    const QByteArrayView bytes = valueBytes(i);
    if (!isAscii(bytes))
        return sharedName(value(i).toUpper());
    QVarLengthArray<char, 32> upper(bytes.size());
    std::transform(bytes.begin(), bytes.end(), upper.begin(), asciiUpper);
    return sharedName(QByteArrayView(upper.constData(), upper.size()));
}

DxfGroupSpan DxfGroups::span() const
{
    return DxfGroupSpan(*this, 0, size());
}

qsizetype DxfGroupSpan::indexOf(int code) const
{
    for (qsizetype k = 0; k < m_count; ++k) {
        if (m_groups->code(m_begin + k) == code)
            return k;
    }
    return -1;
}

DxfGroupReader::DxfGroupReader(int offsetBits)
    : m_offsetBits(std::clamp(offsetBits, 1, 32))
{
}

void DxfGroupReader::reserve(qint64 bytes)
{
    if (bytes > 0 && bytes < std::numeric_limits<qsizetype>::max())
        m_bytes.reserve(std::size_t(bytes));
}

void DxfGroupReader::addBytes(QByteArrayView bytes)
{
    // An empty buffer has no data pointer to scan.
    if (bytes.isEmpty())
        return;
    const auto from = qsizetype(m_bytes.size());
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    m_bytes.resize(std::size_t(dropCarriageReturns(m_bytes.data(), from, qsizetype(m_bytes.size()))));
}

DxfGroups DxfGroupReader::finish()
{
    DxfGroups result;
    result.m_offsetBits = m_offsetBits;
    result.m_text = std::move(m_bytes);
    m_bytes = DxfBytes();

    const char* const data = result.m_text.data();
    const auto size = qsizetype(result.m_text.size());
    // Two lines per group: sized from the text itself, the list never regrows.
    result.m_groups.reserve(std::size_t(std::count(data, data + size, '\n') / 2 + 1));
    const quint64 offsetMask = (quint64(1) << m_offsetBits) - 1;

    // Only the mark at the very start is dropped, as a stream's decoder does.
    qsizetype position = QByteArrayView(data, size).startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (position < size) {
        const qsizetype codeEnd = result.lineEnd(position);
        const QByteArrayView codeLine = trimmedBlanks(QByteArrayView(data + position, codeEnd - position));
        int code = 0;
        bool parsed = false;
        if (isAscii(codeLine)) {
            parsed = parseAsciiInt(codeLine, code);
        } else {
            const bool withLineFeed = codeEnd < size;
            QString line = decodeUtf8(QByteArrayView(data + position, codeEnd - position + (withLineFeed ? 1 : 0)));
            if (withLineFeed)
                line.chop(1);
            code = line.trimmed().toInt(&parsed, 10);
        }
        position = codeEnd + 1;
        if (position >= size)
            break;
        const qsizetype valueEnd = result.lineEnd(position);
        if (parsed) {
            qsizetype start = position;
            while (start < valueEnd && isBlank(data[start]))
                ++start;
            const auto block = std::size_t(quint64(start) >> m_offsetBits);
            while (result.m_blockStarts.size() < block)
                result.m_blockStarts.push_back(result.size());
            result.m_groups.push_back(DxfGroup{std::int32_t(code), std::uint32_t(quint64(start) & offsetMask)});
        }
        position = valueEnd + 1;
    }
    return result;
}

DxfGroups DxfGroupReader::readFile(const QString& path, int offsetBits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        cannotOpen(path);
    DxfGroupReader reader(offsetBits);
    DxfBytes& bytes = reader.m_bytes;
    // The size only guides the buffer; the reading goes on to the real end.
    // The file is read straight into the one buffer its groups point into.
    const auto resize = [&bytes](qsizetype size) {
        bytes.reserve(std::size_t(size));
        bytes.resize(std::size_t(size));
    };
    const qint64 size = std::max<qint64>(file.size(), 0);
    if (size < std::numeric_limits<qsizetype>::max() - 1)
        resize(qsizetype(size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == qsizetype(bytes.size()))
            resize(used + std::max(used / 2, SmallestGrowth));
        const qint64 wanted = std::min<qint64>(qsizetype(bytes.size()) - used, ReadChunkBytes);
        const qint64 read = file.read(bytes.data() + used, wanted);
        if (read < 0)
            cannotOpen(path);
        if (read == 0)
            break;
        used = dropCarriageReturns(bytes.data(), used, used + qsizetype(read));
    }
    bytes.resize(std::size_t(used));
    return reader.finish();
}

DxfGroups DxfGroupReader::readBytes(QByteArrayView bytes, int offsetBits)
{
    DxfGroupReader reader(offsetBits);
    reader.addBytes(bytes);
    return reader.finish();
}

bool groupDouble(const DxfGroupSpan& groups, int code, double& value)
{
    const qsizetype k = groups.indexOf(code);
    return k >= 0 && groups.valueDouble(k, value);
}

int groupInt(const DxfGroupSpan& groups, int code, int fallback)
{
    for (qsizetype k = 0; k < groups.size(); ++k) {
        int value = 0;
        if (groups.code(k) == code && groups.valueInt(k, value))
            return value;
    }
    return fallback;
}

} // namespace Vantrel::Formats::Vector::Dxf::Detail
