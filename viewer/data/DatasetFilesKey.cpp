#include "viewer/data/DatasetFilesKey.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <cpl_string.h>
#include <gdal_priv.h>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

namespace {

struct ListedFile {
    QString absolutePath;
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
};

// One stat per file; false for anything but an existing regular file.
bool statRegularFile(const char* name, ListedFile& file)
{
    struct stat status {};
    if (::stat(name, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    file.absolutePath = QFileInfo(QString::fromUtf8(name)).absoluteFilePath();
    file.size = qint64(status.st_size);
    file.seconds = qint64(status.st_mtim.tv_sec);
    file.nanoseconds = qint64(status.st_mtim.tv_nsec);
    return true;
}

void addNumber(QCryptographicHash& hash, qint64 value)
{
    char bytes[sizeof(value)];
    qToLittleEndian(value, bytes);
    hash.addData(QByteArrayView(bytes, sizeof(bytes)));
}

} // namespace

bool DatasetFilesKey::isSideFile(const QString& path)
{
    static const QStringList suffixes = {QStringLiteral("dbf"), QStringLiteral("shx"), QStringLiteral("prj"),
                                         QStringLiteral("cpg"), QStringLiteral("qpj"), QStringLiteral("qix"),
                                         QStringLiteral("sbn"), QStringLiteral("sbx"), QStringLiteral("xml"),
                                         QStringLiteral("dat"), QStringLiteral("id"),  QStringLiteral("ind")};
    return suffixes.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

DatasetFilesKey DatasetFilesKey::of(GDALDataset* dataset, const QString& path)
{
    return of(dataset, path, false);
}

DatasetFilesKey DatasetFilesKey::of(GDALDataset* dataset, const QString& path, bool withContents)
{
    DatasetFilesKey key;
    if (dataset == nullptr)
        return key;
    // GDAL lists the sources of a VRT's plain layers only, not those of its
    // union or warped layers, so the list of a VRT is never known to be whole.
    const GDALDriver* driver = dataset->GetDriver();
    if (driver != nullptr && EQUAL(driver->GetDescription(), "OGR_VRT"))
        return key;

    const CPLStringList names(dataset->GetFileList());
    if (names.Count() == 0)
        return key;
    std::vector<ListedFile> files(std::size_t(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        if (!statRegularFile(names[i], files[std::size_t(i)]))
            return key;
    }
    key.complete = true;

    const QString sourcePath = QFileInfo(path).absoluteFilePath();
    if (!withContents && files.size() == 1 && files.front().absolutePath == sourcePath) {
        key.size = files.front().size;
        key.geometryBytes = key.size;
        key.time = files.front().seconds * 1000 + files.front().nanoseconds / 1000000;
        return key;
    }

    // Names relative to the source's folder, so that moving the data with
    // its cache keeps the cache valid.
    const QDir base = QFileInfo(path).absoluteDir();
    std::sort(files.begin(), files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.absolutePath < b.absolutePath; });
    files.erase(std::unique(files.begin(), files.end(),
                            [](const ListedFile& a, const ListedFile& b) { return a.absolutePath == b.absolutePath; }),
                files.end());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const ListedFile& file : files) {
        digest.addData(base.relativeFilePath(file.absolutePath).toUtf8());
        digest.addData(QByteArrayView("\0", 1));
        addNumber(digest, file.size);
        addNumber(digest, file.seconds);
        addNumber(digest, file.nanoseconds);
        key.size += file.size;
        if (file.absolutePath != sourcePath && isSideFile(file.absolutePath))
            continue;
        key.geometryBytes += file.size;
        if (withContents) {
            QFile bytes(file.absolutePath);
            QCryptographicHash contents(QCryptographicHash::Blake2b_256);
            if (!bytes.open(QIODevice::ReadOnly) || !contents.addData(&bytes))
                return DatasetFilesKey{};
            digest.addData(contents.result());
        }
    }
    key.time = qFromLittleEndian<qint64>(digest.result().constData());
    return key;
}

} // namespace Vantrel::Viewer::FeatureSources
