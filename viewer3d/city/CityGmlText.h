#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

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

// A C-locale number that is finite.
inline bool finiteNumber(QStringView text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace Vantrel3D::citygml_detail
