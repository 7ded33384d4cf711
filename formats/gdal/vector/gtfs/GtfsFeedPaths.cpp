#include "formats/gdal/vector/gtfs/GtfsFeedPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Vantrel::Formats::Vector::Gtfs {

namespace {

const char* const RequiredTables[] = {"stops.txt", "routes.txt", "trips.txt", "stop_times.txt"};

// The central directory, which lists the member names, sits at the end of a zip.
constexpr qint64 ZipTailWindow = 4 * 1024 * 1024;

bool hasGtfsFiles(const QDir& folder)
{
    const QString base = folder.absolutePath();
    return std::all_of(std::begin(RequiredTables), std::end(RequiredTables), [&base](const char* name) {
        return QFileInfo::exists(QDir(base).filePath(QLatin1String(name)));
    });
}

} // namespace

bool GtfsFeedPaths::isGtfsPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return hasGtfsFiles(QDir(info.absoluteFilePath()));
    if (!info.isFile() || info.suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) != 0)
        return false;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const qint64 length = std::min(size, ZipTailWindow);
    if (length <= 0 || !file.seek(size - length))
        return false;
    const QByteArray tail = file.read(length).toLower();
    return std::all_of(std::begin(RequiredTables), std::end(RequiredTables),
                       [&tail](const char* name) { return tail.contains(name); });
}

QString GtfsFeedPaths::gdalDatasetPath(const QString& path)
{
    if (path.startsWith(QStringLiteral("GTFS:"), Qt::CaseInsensitive))
        return path;
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isDir())
        return QStringLiteral("GTFS:%1").arg(QDir::cleanPath(info.absoluteFilePath()));
    return path;
}

} // namespace Vantrel::Formats::Vector::Gtfs
