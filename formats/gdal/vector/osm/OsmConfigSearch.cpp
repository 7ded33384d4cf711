#include "formats/gdal/vector/osm/OsmConfigSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cpl_conv.h>

namespace Vantrel::Formats::Vector::Osm {

void OsmConfigSearch::ensure()
{
    ensureIn(candidateFolders());
}

void OsmConfigSearch::ensureIn(const QStringList& folders)
{
    const char* configured = CPLGetConfigOption("OSM_CONFIG_FILE", nullptr);
    if (configured != nullptr && QFileInfo::exists(QString::fromLocal8Bit(configured)))
        return;

    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QFileInfo file(QDir(folder).absoluteFilePath(QStringLiteral("osmconf.ini")));
        if (!file.exists())
            continue;
        CPLSetConfigOption("OSM_CONFIG_FILE", QFile::encodeName(QDir::cleanPath(file.absoluteFilePath())).constData());
        if (CPLGetConfigOption("GDAL_DATA", nullptr) == nullptr)
            CPLSetConfigOption("GDAL_DATA", QFile::encodeName(file.absolutePath()).constData());
        return;
    }
}

QStringList OsmConfigSearch::candidateFolders()
{
    if (QCoreApplication::instance() == nullptr)
        return {};
    const QString application = QCoreApplication::applicationDirPath();
    if (application.isEmpty() || !QDir::isAbsolutePath(application))
        return {};
    const QDir dir(application);
    QStringList folders{application};
    for (const char* name : {"gdal", "gdal-data", "dependencies/gdal-data", "share/gdal",
                             "../../../packages/gdal-install/share/gdal"})
        folders.append(dir.absoluteFilePath(QLatin1String(name)));
    return folders;
}

} // namespace Vantrel::Formats::Vector::Osm
