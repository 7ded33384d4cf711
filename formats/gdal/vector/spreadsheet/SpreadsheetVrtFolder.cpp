#include "formats/gdal/vector/spreadsheet/SpreadsheetVrtFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::Formats::Vector::Spreadsheet {

namespace {

constexpr qint64 StaleAfterSeconds = 24 * 60 * 60;

bool isPrivateFolder(const QByteArray& path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    return ::chmod(path.constData(), S_IRWXU) == 0;
}

} // namespace

QString SpreadsheetVrtFolder::location()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        // The shared temporary folder only with a per-user name; the checks
        // in ensure() refuse a folder someone else planted there.
        return QDir(QDir::tempPath()).filePath(QStringLiteral("vantrel-spreadsheet-vrt-%1").arg(::geteuid()));
    }
    return QDir(base).filePath(QStringLiteral("vantrel-spreadsheet-vrt"));
}

QString SpreadsheetVrtFolder::ensure()
{
    const QString folder = QDir::cleanPath(location());
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath()))
        return {};
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(encoded))
        return {};
    return folder;
}

void SpreadsheetVrtFolder::removeStaleFiles(const QString& folder)
{
    const QDir dir(folder);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-StaleAfterSeconds);
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*.vrt"), QStringLiteral("*.vrt.*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified().toUTC() < cutoff)
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace Vantrel::Formats::Vector::Spreadsheet
