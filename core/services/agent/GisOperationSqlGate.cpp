#include "core/services/agent/GisOperationSqlGate.h"

#include <QRegularExpression>

namespace Vantrel::Core::Agent {

namespace {

bool isWordStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u >= 0x80;
}

bool isWordPart(QChar c)
{
    return isWordStart(c) || c == u'$';
}

class SqlLexer
{
public:
    explicit SqlLexer(const QString& sql) : m_sql(sql), m_size(sql.size()) { m_out.reserve(m_size); }

    GisOperationSqlGate::Reduction run()
    {
        while (m_pos < m_size && step()) {
        }
        return {m_out.trimmed().toLower(), m_ambiguous};
    }

private:
    QChar at(qsizetype index) const { return index < m_size ? m_sql.at(index) : QChar(); }

    // Keeps the rest of the text as it stands: the engine will reject it anyway,
    // and words in it stay visible to the forbidden-word test.
    bool keepRest(qsizetype from)
    {
        m_out += QStringView(m_sql).mid(from);
        m_pos = m_size;
        return false;
    }

    bool step()
    {
        const QChar c = m_sql.at(m_pos);
        if (c == u'-' && at(m_pos + 1) == u'-')
            return lineComment();
        if (c == u'/' && at(m_pos + 1) == u'*')
            return blockComment();
        if (c == u'\'')
            return quoted(m_pos, m_pos + 1, u'\'', false, true);
        if (c == u'"')
            return quoted(m_pos, m_pos + 1, u'"', false, false);
        if (c == u'$')
            return dollar();
        if (isWordStart(c))
            return word();
        m_out += c;
        ++m_pos;
        return true;
    }

    bool lineComment()
    {
        qsizetype end = m_pos + 2;
        while (end < m_size && m_sql.at(end) != u'\n' && m_sql.at(end) != u'\r')
            ++end;
        m_out += u' ';
        m_pos = end;
        return true;
    }

    bool blockComment()
    {
        const qsizetype close = m_sql.indexOf(QStringLiteral("*/"), m_pos + 2);
        if (close < 0)
            return keepRest(m_pos);
        const qsizetype inner = m_sql.indexOf(QStringLiteral("/*"), m_pos + 2);
        if (inner >= 0 && inner < close)
            m_ambiguous = true;
        m_out += u' ';
        m_pos = close + 2;
        return true;
    }

    // A quoted run from 'start' (which may include a prefix such as E) whose body
    // begins at 'body'. A doubled quote stands for itself; with backslashes on, a
    // backslash escapes the next character. Literals reduce to '', identifiers stay.
    bool quoted(qsizetype start, qsizetype body, char16_t quote, bool backslashes, bool literal)
    {
        qsizetype index = body;
        while (index < m_size) {
            const QChar c = m_sql.at(index);
            if (backslashes && c == u'\\') {
                index += 2;
            } else if (c == quote) {
                if (at(index + 1) == quote) {
                    index += 2;
                } else {
                    if (literal)
                        m_out += QStringLiteral("''");
                    else
                        m_out += QStringView(m_sql).mid(start, index + 1 - start);
                    m_pos = index + 1;
                    return true;
                }
            } else {
                ++index;
            }
        }
        return keepRest(start);
    }

    // $tag$ ... $tag$ with an empty or identifier-like tag; $1 and a lone $ are code.
    bool dollar()
    {
        qsizetype end = m_pos + 1;
        if (end < m_size && isWordStart(m_sql.at(end)) && !m_sql.at(end).isDigit()) {
            while (end < m_size && isWordStart(m_sql.at(end)))
                ++end;
        }
        if (at(end) != u'$') {
            m_out += u'$';
            ++m_pos;
            return true;
        }
        const QStringView delimiter = QStringView(m_sql).mid(m_pos, end + 1 - m_pos);
        const qsizetype close = QStringView(m_sql).indexOf(delimiter, end + 1);
        if (close < 0)
            return keepRest(m_pos);
        m_out += QStringLiteral("''");
        m_pos = close + delimiter.size();
        return true;
    }

    // Whole words, so that a $ inside an identifier never opens a dollar string
    // and only a lone E before a quote makes an escape string.
    bool word()
    {
        qsizetype end = m_pos + 1;
        while (end < m_size && isWordPart(m_sql.at(end)))
            ++end;
        if (end == m_pos + 1 && (m_sql.at(m_pos) == u'e' || m_sql.at(m_pos) == u'E') && at(end) == u'\'')
            return quoted(m_pos, end + 1, u'\'', true, true);
        m_out += QStringView(m_sql).mid(m_pos, end - m_pos);
        m_pos = end;
        return true;
    }

    const QString& m_sql;
    const qsizetype m_size;
    qsizetype m_pos = 0;
    QString m_out;
    bool m_ambiguous = false;
};

const QRegularExpression& forbiddenStatementPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b(insert|update|delete|merge|drop|alter|create|truncate|attach|detach|copy|call|pragma|"
                       "install|load|vacuum)\\b|;\\s*\\S"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

GisOperationSqlGate::Reduction GisOperationSqlGate::reduce(const QString& sql)
{
    return SqlLexer(sql).run();
}

QString GisOperationSqlGate::violation(const QString& sql)
{
    if (sql.trimmed().isEmpty())
        return QString();
    const Reduction reduction = reduce(sql);
    const QString& text = reduction.text;
    if (!text.startsWith(QLatin1String("select ")) && !text.startsWith(QLatin1String("select\n")) &&
        !text.startsWith(QLatin1String("with ")) && !text.startsWith(QLatin1String("with\n")))
        return QStringLiteral("SQL must start with SELECT or WITH");
    // The semicolon pattern also refuses a second statement: after reduction every
    // remaining ";" is a real statement separator (or sits inside an identifier).
    if (reduction.ambiguous || forbiddenStatementPattern().match(text).hasMatch())
        return QStringLiteral("DDL, write, extension, or multiple SQL statements are forbidden");
    return QString();
}

} // namespace Vantrel::Core::Agent
