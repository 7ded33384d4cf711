#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Vantrel3D::citygml_detail {

[[noreturn]] inline void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// The characters a regular expression's \s matches without Unicode
// properties: tab, line feed, vertical tab, form feed, carriage return, space.
inline bool isXmlListSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Parts between runs of whitespace, empty parts dropped, as views into
// `text`: coordinate lists are split without a string per number.
inline void appendWhitespaceViews(QStringView text, std::vector<QStringView>& parts)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && isXmlListSpace(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < size && !isXmlListSpace(text[i]))
            ++i;
        if (i > start)
            parts.push_back(text.mid(start, i - start));
    }
}

// Parts between runs of whitespace, empty parts dropped.
inline QStringList whitespaceParts(const QString& text)
{
    std::vector<QStringView> views;
    appendWhitespaceViews(text, views);
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(views.size()));
    for (const QStringView view : views)
        parts.append(view.toString());
    return parts;
}

// A plain decimal ("-12.375", "0.5", "483920"), the form coordinate lists
// are written in, read with std::from_chars: it rounds exactly as Qt's
// reader does at a fraction of the cost. False for any other form (signs
// other than a leading minus, exponents, leading zeros, other digits,
// over 40 characters), which is left to Qt.
inline bool plainDecimal(QStringView text, double& value)
{
    constexpr qsizetype longest = 40;
    const qsizetype size = text.size();
    if (size == 0 || size > longest)
        return false;
    char ascii[longest];
    const qsizetype start = text[0] == u'-' ? 1 : 0;
    qsizetype whole = 0;
    qsizetype fraction = 0;
    bool point = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            ++(point ? fraction : whole);
        else if (c == u'.' && !point && i >= start)
            point = true;
        else if (!(c == u'-' && i == 0))
            return false;
        ascii[i] = char(c);
    }
    if (whole == 0 || (point && fraction == 0) || (whole > 1 && ascii[start] == '0'))
        return false;
    const std::from_chars_result read = std::from_chars(ascii, ascii + size, value);
    return read.ec == std::errc() && read.ptr == ascii + size;
}

// The LoD digit '0' to '4' as a string shared by every context that holds
// it; any other character as a string of its own.
inline QString lodDigitText(QChar digit)
{
    static const QString digits[] = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
        QStringLiteral("3"), QStringLiteral("4")};
    const char16_t u = digit.unicode();
    return u >= u'0' && u <= u'4' ? digits[u - u'0'] : QString(digit);
}

// A C-locale number that is finite.
inline bool finiteNumber(QStringView text, double& value)
{
    if (plainDecimal(text, value))
        return true;
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace Vantrel3D::citygml_detail
