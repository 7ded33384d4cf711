#pragma once

#include <QByteArray>

namespace Vantrel::Core::Serialization {

// A name as an SQL identifier in double quotes, inner quotes doubled: the
// form SQLite and OGR SQL read as that exact name, whatever it holds.
inline QByteArray quotedSqlIdentifier(const QByteArray& name)
{
    QByteArray quoted(name);
    return '"' + quoted.replace('"', "\"\"") + '"';
}

} // namespace Vantrel::Core::Serialization
