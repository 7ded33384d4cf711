#include "formats/gdal/vectorlayer/GdalSourceFingerprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// Enough for the headers that count records or transactions.
constexpr qint64 HeadBytes = 512;

} // namespace

GdalSourceFingerprint GdalSourceFingerprint::of(const QString& path, const QList<QString>& sidecars)
{
    GdalSourceFingerprint fingerprint;
    const QFileInfo main(path);
    if (main.isDir()) {
        const QDir folder(path);
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
            fingerprint.add(folder.filePath(name));
        return fingerprint;
    }
    fingerprint.add(path);
    const QString base = main.absolutePath() + QLatin1Char('/') + main.completeBaseName();
    for (const QString& suffix : sidecars) {
        fingerprint.add(base + suffix);
        if (suffix.toUpper() != suffix)
            fingerprint.add(base + suffix.toUpper());
    }
    // A SQLite writer in WAL or rollback mode leaves its transactions there
    // first; an empty journal is what any reader may create.
    for (const QString& journal : {QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        if (QFileInfo(path + journal).size() > 0)
            fingerprint.add(path + journal);
    }
    return fingerprint;
}

void GdalSourceFingerprint::add(const QString& file)
{
    const QString name = QFileInfo(file).absoluteFilePath();
    for (const Entry& entry : m_entries) {
        if (entry.name == name)
            return;
    }
    struct stat status {};
    if (::stat(QFile::encodeName(name).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    Entry entry;
    entry.name = name;
    entry.inode = static_cast<qint64>(status.st_ino);
    entry.size = static_cast<qint64>(status.st_size);
    entry.modifiedNs = static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    QFile reader(name);
    if (reader.open(QIODevice::ReadOnly))
        entry.head = reader.read(HeadBytes);
    m_entries.push_back(std::move(entry));
}

} // namespace Vantrel::Formats::Common::Gdal
