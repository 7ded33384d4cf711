#include "viewer/widget/GisViewer.h"
#include "core/foundation/logging/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamAttributes>

#include <algorithm>

namespace Vantrel::Viewer {

bool GisViewer::parseBoolAttribute(const QXmlStreamAttributes& attributes, const QString& name, bool fallback)
{
    const QStringView value = attributes.value(name);
    if (value.isNull())
        return fallback;
    const QStringView text = value.trimmed();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

int GisViewer::parseIntAttribute(const QXmlStreamAttributes& attributes, const QString& name, int fallback)
{
    const QStringView value = attributes.value(name);
    if (value.isNull())
        return fallback;
    bool ok = false;
    const int parsed = value.toInt(&ok, 10);
    return ok ? parsed : fallback;
}

double GisViewer::parseDoubleAttribute(const QXmlStreamAttributes& attributes, const QString& name,
                                       double fallback)
{
    const QStringView value = attributes.value(name);
    if (value.isNull())
        return fallback;
    bool ok = false;
    const double parsed = value.toDouble(&ok);
    return ok ? parsed : fallback;
}

QString GisViewer::parseStringAttribute(const QXmlStreamAttributes& attributes, const QString& name,
                                        const QString& fallback)
{
    const QStringView value = attributes.value(name);
    return value.isNull() ? fallback : value.toString();
}

GisViewer::SpatialIndexType GisViewer::parseSpatialIndexType(const QXmlStreamAttributes& attributes,
                                                             const QString& name, SpatialIndexType fallback)
{
    const QStringView value = attributes.value(name);
    if (value.isNull())
        return fallback;
    const QStringView text = value.trimmed();
    const auto is = [&text](const char* word) { return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    if (is("Linear"))
        return static_cast<SpatialIndexType>(0);
    if (is("RTreeHilbert") || is("Hilbert"))
        return static_cast<SpatialIndexType>(2);
    if (is("QuadTree"))
        return static_cast<SpatialIndexType>(3);
    if (is("RTree"))
        return static_cast<SpatialIndexType>(1);
    return fallback;
}

QString GisViewer::relativeProjectPath(const QString& projectPath, const QString& path)
{
    if (projectPath.isEmpty())
        return QString();
    return QDir(QFileInfo(projectPath).absolutePath()).relativeFilePath(path);
}

QString GisViewer::resolveProjectLayerPath(const QString& projectPath, const QString& path,
                                           const QString& relativePath)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        return path;
    if (!relativePath.isEmpty() && !projectPath.isEmpty()) {
        const QString resolved = QDir(QFileInfo(projectPath).absolutePath()).absoluteFilePath(relativePath);
        if (QFileInfo::exists(resolved))
            return QDir::cleanPath(resolved);
    }
    return path;
}

QString GisViewer::resolveProjectDirectoryPath(const QString& projectPath, const QString& directory,
                                               const QString& relativeDirectory)
{
    const QDir projectDirectory(QFileInfo(projectPath).absolutePath());
    if (!relativeDirectory.isEmpty() && !projectPath.isEmpty())
        return QDir::cleanPath(projectDirectory.absoluteFilePath(relativeDirectory));
    if (directory.isEmpty())
        return QString();
    if (QDir::isRelativePath(directory) && !projectPath.isEmpty())
        return QDir::cleanPath(projectDirectory.absoluteFilePath(directory));
    return QDir::cleanPath(directory);
}

namespace {

// The deepest existing ancestor resolved through symlinks, with the rest of
// the path appended, so that a folder that does not exist yet can be judged.
QString resolvedForComparison(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(path);
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

bool isInside(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

QString GisViewer::acceptedProjectCacheDirectory(const QString& projectPath, const QString& directory)
{
    if (directory.isEmpty())
        return QString();
    // A project file may only send tile writes below its own folder or the
    // application's cache root; any other folder must already exist.
    const QString candidate = resolvedForComparison(directory);
    const QString projectRoot = projectPath.isEmpty()
        ? QString()
        : resolvedForComparison(QFileInfo(projectPath).absolutePath());
    const QString cacheRoot = resolvedForComparison(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    if (isInside(candidate, projectRoot) || isInside(candidate, cacheRoot) || QFileInfo(candidate).isDir())
        return directory;
    Core::Common::Logger::writeEvent(QStringLiteral("project.serialization"), QStringLiteral("cache.rejected"),
                                     Core::Common::LogLevel::Warning, -1,
                                     {{QStringLiteral("path"), projectPath},
                                      {QStringLiteral("cacheDirectory"), directory}});
    return QString();
}

void GisViewer::writeProjectSerializationLog(const QString& action, const QString& status,
                                             const QString& projectPath, qint64 elapsedMs, int layerCount,
                                             const QString& error)
{
    if (!Core::Common::Logger::isVerbose())
        return;
    Core::Common::Logger::writeTsv(QStringLiteral("project.serialization"),
                                   {QStringLiteral("action"), QStringLiteral("status"), QStringLiteral("path"),
                                    QStringLiteral("elapsed_ms"), QStringLiteral("layer_count"),
                                    QStringLiteral("error")},
                                   {action, status, projectPath, QString::number(elapsedMs),
                                    QString::number(layerCount), error});
}

int GisViewer::projectProgressValue(int index, int total, int phase)
{
    const int p = std::clamp(phase, 0, 100);
    if (total <= 0)
        return p;
    const int v = static_cast<int>((p + index * 100.0) / total);
    return std::clamp(v, 0, 100);
}

int GisViewer::projectPhaseProgress(int start, int end, int index, int total, int phase)
{
    if (total <= 0) {
        if (phase > end)
            return end;
        return phase >= start ? phase : start;
    }
    const int value = start + (projectProgressValue(index, total, phase) * std::max(end - start, 0)) / 100;
    return std::clamp(value, 0, 100);
}

} // namespace Vantrel::Viewer
