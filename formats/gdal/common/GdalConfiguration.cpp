#include "formats/gdal/common/GdalConfiguration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cpl_conv.h>
#include <gdal_priv.h>

#include <initializer_list>
#include <mutex>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// Empty without a Qt application object: a relative folder would resolve
// against the working folder, which is exactly what must not be searched.
QString applicationFolder()
{
    if (QCoreApplication::instance() == nullptr)
        return {};
    const QString folder = QCoreApplication::applicationDirPath();
    return QDir::isAbsolutePath(folder) ? folder : QString();
}

bool hasConfigValue(const char* key)
{
    return CPLGetConfigOption(key, nullptr) != nullptr;
}

void setConfigFolder(const char* key, const QString& folder)
{
    CPLSetConfigOption(key, QDir::toNativeSeparators(folder).toLocal8Bit().constData());
}

} // namespace

void addExistingFolder(QStringList& folders, const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned.isEmpty() || !QDir::isAbsolutePath(cleaned) || !QFileInfo(cleaned).isDir())
        return;
    for (const QString& folder : std::as_const(folders)) {
        if (folder.compare(cleaned, Qt::CaseInsensitive) == 0)
            return;
    }
    folders.append(cleaned);
}

void configureGdalDriverPath()
{
    // Drivers are registered from any thread. GDAL hands out the option's own
    // storage, which a set frees: reads and sets hold one lock, and a path that
    // is already right is not written again, so the readers inside GDAL's
    // driver loading never see it freed.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    QStringList folders;
    const QByteArray configured(CPLGetConfigOption("GDAL_DRIVER_PATH", ""));
    if (!configured.isEmpty())
        folders = QString::fromLocal8Bit(configured).split(QDir::listSeparator(), Qt::SkipEmptyParts);

    const QString application = applicationFolder();
    if (!application.isEmpty()) {
        const QDir dir(application);
        for (const char* name : {"dependencies/gdalplugins", "gdalplugins", "dependencies"})
            addExistingFolder(folders, dir.filePath(QLatin1String(name)));
        addExistingFolder(folders, application);
    }

    if (folders.isEmpty())
        return;
    const QByteArray path = folders.join(QDir::listSeparator()).toLocal8Bit();
    if (path != configured)
        CPLSetConfigOption("GDAL_DRIVER_PATH", path.constData());
}

void configureGdalData()
{
    if (hasConfigValue("GDAL_DATA"))
        return;
    const QString application = applicationFolder();
    if (application.isEmpty())
        return;
    const QDir dir(application);
    for (const char* name : {"dependencies/gdal-data", "gdal-data", "share/gdal"}) {
        const QString candidate = dir.filePath(QLatin1String(name));
        if (QFileInfo(candidate).isDir()) {
            setConfigFolder("GDAL_DATA", candidate);
            return;
        }
    }
}

void configureProjData()
{
    if (hasConfigValue("PROJ_DATA") || hasConfigValue("PROJ_LIB"))
        return;
    const QString application = applicationFolder();
    if (!application.isEmpty())
        setProjDataFromFolder(application);
}

bool setProjDataFromFolder(const QString& base)
{
    const QDir dir(base);
    for (const char* name : {"dependencies/proj-data", "proj-data", "dependencies/share/proj", "share/proj"}) {
        const QString candidate = QDir::cleanPath(dir.filePath(QLatin1String(name)));
        if (QFileInfo(QDir(candidate).filePath(QStringLiteral("proj.db"))).isFile()) {
            setConfigFolder("PROJ_DATA", candidate);
            setConfigFolder("PROJ_LIB", candidate);
            return true;
        }
    }
    return false;
}

void registerGdalDrivers()
{
    GDALAllRegister();
    GetGDALDriverManager()->AutoLoadDrivers();
}

} // namespace Vantrel::Formats::Common::Gdal
