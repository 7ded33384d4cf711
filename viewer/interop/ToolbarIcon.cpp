#include "viewer/interop/ToolbarIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace Vantrel::Viewer::Interop {
namespace {

QStringList iconFolders()
{
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable("VANTREL_ICON_DIR");
    if (!fromEnvironment.isEmpty())
        folders << fromEnvironment;
    // Without an application object there is no application folder to search.
    if (QCoreApplication::instance()) {
        const QDir applicationDir(QCoreApplication::applicationDirPath());
        for (const char* relative :
             {"images/svg", "images/png", "assets/images", "../assets/images", "../../assets/images"})
            folders << applicationDir.filePath(QString::fromLatin1(relative));
    }
    return folders;
}

QStringList candidateNames(const QString& fileName)
{
    QStringList names{fileName};
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    const QString base = fileName.left(fileName.size() - suffix.size());
    if (suffix.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0)
        names << base + QStringLiteral("png");
    else if (suffix.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0)
        names << base + QStringLiteral("svg");
    return names;
}

} // namespace

QIcon toolbarIcon(const QString& fileName)
{
    if (fileName.isEmpty())
        return QIcon();
    const QStringList names = candidateNames(fileName);
    for (const QString& folder : iconFolders()) {
        const QDir dir(folder);
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            if (QFileInfo(path).isFile())
                return QIcon(path);
        }
    }
    return QIcon();
}

} // namespace Vantrel::Viewer::Interop
