#include "viewer3d/city/CityJsonVertexNumbers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>

namespace Vantrel3D {
namespace {

using Kind = CityJsonVertexNumber::Kind;

class Scanner {
public:
    explicit Scanner(const QByteArray& text)
        : m_data(text.constData())
        , m_size(text.size())
    {
    }

    bool atEnd() const { return m_at >= m_size; }
    char peek() const { return atEnd() ? '\0' : m_data[m_at]; }
    void advance() { ++m_at; }

    void skipSpace()
    {
        while (!atEnd()) {
            const unsigned char c = static_cast<unsigned char>(m_data[m_at]);
            // A leading byte order mark is whitespace to the parser too.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xEF || c == 0xBB || c == 0xBF)
                ++m_at;
            else
                break;
        }
    }

    // At a '"': the raw text between the quotes; the position after them.
    QByteArray string()
    {
        const qsizetype start = ++m_at;
        while (!atEnd() && m_data[m_at] != '"')
            m_at += m_data[m_at] == '\\' ? 2 : 1;
        const QByteArray raw(m_data + start, std::min(m_at, m_size) - start);
        ++m_at;
        return raw;
    }

    // A number, literal or other primitive: up to the next delimiter.
    QByteArray primitive()
    {
        const qsizetype start = m_at;
        while (!atEnd() && !std::strchr(",]} \t\n\r", m_data[m_at]))
            ++m_at;
        return QByteArray(m_data + start, m_at - start);
    }

    // Any value, nested ones by counting brackets.
    void skipValue()
    {
        skipSpace();
        if (peek() == '"') {
            string();
            return;
        }
        if (peek() != '{' && peek() != '[') {
            primitive();
            return;
        }
        qsizetype depth = 0;
        do {
            const char c = peek();
            if (c == '"') {
                string();
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            advance();
        } while (depth > 0 && !atEnd());
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_at = 0;
};

bool isVerticesKey(const QByteArray& raw)
{
    if (!raw.contains('\\'))
        return raw == "vertices";
    const QJsonArray decoded = QJsonDocument::fromJson("[\"" + raw + "\"]").array();
    return !decoded.isEmpty() && decoded.at(0).toString() == QLatin1String("vertices");
}

// value = digits x 10^exponent, read without rounding.
CityJsonVertexNumber exactNumber(const QByteArray& token)
{
    qsizetype i = 0;
    const bool negative = i < token.size() && token[i] == '-';
    if (negative)
        ++i;
    QByteArray digits;
    std::int64_t exponent = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        digits.append(token[i]);
    if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
            digits.append(token[i]);
            --exponent;
        }
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        const bool down = i < token.size() && token[i] == '-';
        if (i < token.size() && (token[i] == '-' || token[i] == '+'))
            ++i;
        std::int64_t stated = 0;
        // Saturated: an exponent of more digits says nothing more.
        for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
            stated = std::min<std::int64_t>(stated * 10 + (token[i] - '0'), 1000000000);
        exponent += down ? -stated : stated;
    }
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == '0')
        ++lead;
    if (lead == digits.size())
        return {Kind::Integer, 0};
    qsizetype end = digits.size();
    while (digits[end - 1] == '0') {
        --end;
        ++exponent;
    }
    if (exponent < 0)
        return {Kind::Fraction, 0};
    if (end - lead + exponent > 19)
        return {Kind::Wide, 0};
    // At most 19 digits: below 10^19, inside 64 unsigned bits.
    std::uint64_t magnitude = 0;
    for (qsizetype d = lead; d < end; ++d)
        magnitude = magnitude * 10 + std::uint64_t(digits[d] - '0');
    for (std::int64_t e = 0; e < exponent; ++e)
        magnitude *= 10;
    const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (magnitude > limit)
        return {Kind::Wide, 0};
    const std::int64_t value = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
    return {Kind::Integer, value};
}

// At the '[' of the vertices array: the numbers inside its elements.
std::vector<CityJsonVertexNumber> vertexNumbers(Scanner& scan)
{
    std::vector<CityJsonVertexNumber> numbers;
    qsizetype depth = 0;
    do {
        scan.skipSpace();
        const char c = scan.peek();
        if (c == '[') {
            ++depth;
            scan.advance();
        } else if (c == ']') {
            --depth;
            scan.advance();
        } else if (c == ',') {
            scan.advance();
        } else if (c == '"' || c == '{') {
            scan.skipValue();
        } else {
            const QByteArray token = scan.primitive();
            if (token.isEmpty()) {
                scan.advance();
                continue;
            }
            if (depth == 2 && (token[0] == '-' || (token[0] >= '0' && token[0] <= '9')))
                numbers.push_back(exactNumber(token));
        }
    } while (depth > 0 && !scan.atEnd());
    return numbers;
}

} // namespace

std::vector<CityJsonVertexNumber> cityJsonVertexNumbers(const QByteArray& text)
{
    Scanner scan(text);
    std::vector<CityJsonVertexNumber> numbers;
    scan.skipSpace();
    if (scan.peek() != '{')
        return numbers;
    scan.advance();
    while (!scan.atEnd()) {
        scan.skipSpace();
        if (scan.peek() == '}')
            break;
        if (scan.peek() == ',') {
            scan.advance();
            continue;
        }
        if (scan.peek() != '"')
            break;
        const QByteArray key = scan.string();
        scan.skipSpace();
        if (scan.peek() != ':')
            break;
        scan.advance();
        scan.skipSpace();
        // A later member of the same name replaces an earlier, as in the parser.
        if (isVerticesKey(key) && scan.peek() == '[')
            numbers = vertexNumbers(scan);
        else
            scan.skipValue();
    }
    return numbers;
}

} // namespace Vantrel3D
