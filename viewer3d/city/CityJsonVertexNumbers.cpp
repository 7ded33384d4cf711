#include "viewer3d/city/CityJsonVertexNumbers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <memory>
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
    qsizetype position() const { return m_at; }
    void seek(qsizetype at) { m_at = at; }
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
    QByteArrayView string()
    {
        const qsizetype start = ++m_at;
        while (!atEnd() && m_data[m_at] != '"')
            m_at += m_data[m_at] == '\\' ? 2 : 1;
        const QByteArrayView raw(m_data + start, std::min(m_at, m_size) - start);
        ++m_at;
        return raw;
    }

    // A number, literal or other primitive: up to the next delimiter.
    QByteArrayView primitive()
    {
        const qsizetype start = m_at;
        while (!atEnd() && !std::strchr(",]} \t\n\r", m_data[m_at]))
            ++m_at;
        return QByteArrayView(m_data + start, m_at - start);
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

bool isVerticesKey(QByteArrayView raw)
{
    if (!raw.contains('\\'))
        return raw == "vertices";
    const QJsonArray decoded = QJsonDocument::fromJson("[\"" + raw.toByteArray() + "\"]").array();
    return !decoded.isEmpty() && decoded.at(0).toString() == QLatin1String("vertices");
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// value = (integer digits, fraction digits) x 10^exponent, read without
// rounding and without copying the token.
CityJsonVertexNumber exactNumber(QByteArrayView token)
{
    qsizetype i = 0;
    const bool negative = i < token.size() && token[i] == '-';
    if (negative)
        ++i;
    const qsizetype intStart = i;
    while (i < token.size() && isDigit(token[i]))
        ++i;
    const qsizetype intCount = i - intStart;
    qsizetype fracStart = i;
    qsizetype fracCount = 0;
    if (i < token.size() && token[i] == '.') {
        fracStart = ++i;
        while (i < token.size() && isDigit(token[i]))
            ++i;
        fracCount = i - fracStart;
    }
    std::int64_t exponent = -std::int64_t(fracCount);
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        const bool down = i < token.size() && token[i] == '-';
        if (i < token.size() && (token[i] == '-' || token[i] == '+'))
            ++i;
        std::int64_t stated = 0;
        // Saturated: an exponent of more digits says nothing more.
        for (; i < token.size() && isDigit(token[i]); ++i)
            stated = std::min<std::int64_t>(stated * 10 + (token[i] - '0'), 1000000000);
        exponent += down ? -stated : stated;
    }
    // Digit n of the integer digits followed by the fraction digits.
    const qsizetype count = intCount + fracCount;
    const auto digit = [&](qsizetype n) {
        return token[n < intCount ? intStart + n : fracStart + n - intCount] - '0';
    };
    qsizetype first = 0;
    while (first < count && digit(first) == 0)
        ++first;
    if (first == count)
        return {Kind::Integer, 0};
    qsizetype last = count - 1;
    while (digit(last) == 0)
        --last;
    exponent += std::int64_t(count - 1 - last);
    if (exponent < 0)
        return {Kind::Fraction, 0};
    if (std::int64_t(last - first + 1) + exponent > 19)
        return {Kind::Wide, 0};
    // At most 19 digits: below 10^19, inside 64 unsigned bits.
    std::uint64_t magnitude = 0;
    for (qsizetype n = first; n <= last; ++n)
        magnitude = magnitude * 10 + std::uint64_t(digit(n));
    for (std::int64_t e = 0; e < exponent; ++e)
        magnitude *= 10;
    const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (magnitude > limit)
        return {Kind::Wide, 0};
    const std::int64_t value = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
    return {Kind::Integer, value};
}

} // namespace

struct CityJsonVertexNumbers::State {
    explicit State(const QByteArray& text)
        : scan(text)
    {
    }
    Scanner scan;
    qsizetype depth = 0;
    bool found = false;
};

CityJsonVertexNumbers::CityJsonVertexNumbers(const QByteArray& text)
    : m_state(std::make_unique<State>(text))
{
    Scanner& scan = m_state->scan;
    scan.skipSpace();
    if (scan.peek() != '{')
        return;
    scan.advance();
    qsizetype start = 0;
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
        const QByteArrayView key = scan.string();
        scan.skipSpace();
        if (scan.peek() != ':')
            break;
        scan.advance();
        scan.skipSpace();
        // A later member of the same name replaces an earlier, as in the parser.
        if (isVerticesKey(key) && scan.peek() == '[') {
            start = scan.position();
            m_state->found = true;
        }
        scan.skipValue();
    }
    scan.seek(start);
}

CityJsonVertexNumbers::~CityJsonVertexNumbers() = default;

std::optional<CityJsonVertexNumber> CityJsonVertexNumbers::next()
{
    State& state = *m_state;
    Scanner& scan = state.scan;
    if (!state.found)
        return std::nullopt;
    do {
        scan.skipSpace();
        const char c = scan.peek();
        if (c == '[') {
            ++state.depth;
            scan.advance();
        } else if (c == ']') {
            --state.depth;
            scan.advance();
        } else if (c == ',') {
            scan.advance();
        } else if (c == '"' || c == '{') {
            scan.skipValue();
        } else {
            const QByteArrayView token = scan.primitive();
            if (token.isEmpty()) {
                scan.advance();
                continue;
            }
            if (state.depth == 2 && (token[0] == '-' || isDigit(token[0])))
                return exactNumber(token);
        }
    } while (state.depth > 0 && !scan.atEnd());
    state.found = false;
    return std::nullopt;
}

} // namespace Vantrel3D
