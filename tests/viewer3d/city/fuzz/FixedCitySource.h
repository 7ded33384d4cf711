#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace Vantrel3DTest {

// A source at a fixed path, content and time under the temporary folder, so
// its stamp (and the seeds whose digests depend on it) stay the same from
// run to run. The cache folder sits beside it.
struct FixedCitySource {
    QString folder;
    QString path;
    QString cache;

    FixedCitySource(const QString& name, const QByteArray& text)
        : folder(QDir::tempPath() + QStringLiteral("/vantrel-fuzz-") + name)
        , path(folder + QStringLiteral("/source.city.json"))
        , cache(folder + QStringLiteral("/cache"))
    {
        QDir().mkpath(cache);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            std::abort();
        // Flushed first: a write at close would set the time again.
        file.flush();
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(1577836800000LL), QFileDevice::FileModificationTime);
        file.close();
    }
};

// Puts the fuzz input at `path` as a whole file.
inline void writeFuzzFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

} // namespace Vantrel3DTest
