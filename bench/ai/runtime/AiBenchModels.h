#pragma once

#include <QFileInfo>
#include <QString>

// Models written at build time beside the benchmark program by the tests' models script.
inline QString benchModelPath(const char* name)
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/models/")
           + QString::fromLatin1(name);
}
