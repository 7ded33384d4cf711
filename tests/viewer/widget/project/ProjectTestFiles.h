#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Vantrel::Viewer::Tests {

// The whole file, or nothing when it cannot be opened.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace Vantrel::Viewer::Tests
