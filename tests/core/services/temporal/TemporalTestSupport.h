#pragma once

#include "core/foundation/operations/FeatureBatch.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <ostream>
#include <string>
#include <vector>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Vantrel::Core::Temporal::Tests {

inline QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

inline QDateTime utcMs(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

inline Operations::FeatureColumn column(const char* name, QList<QVariant> values)
{
    Operations::FeatureColumn result;
    result.name = QString::fromLatin1(name);
    result.values = std::move(values);
    return result;
}

// Calls a caller-buffer C function twice (size query, then the copy) and returns
// the text, or a null QString for the -1 failure value.
template <typename Call>
QString wideResult(Call call)
{
    const int size = call(nullptr, 0);
    if (size < 0)
        return QString();
    std::vector<wchar_t> buffer(static_cast<std::size_t>(size) + 1, L'#');
    const int again = call(buffer.data(), size + 1);
    if (again != size)
        return QStringLiteral("<length changed>");
    return QString::fromWCharArray(buffer.data(), size);
}

inline std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

inline QJsonObject parsed(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace Vantrel::Core::Temporal::Tests
