#include "formats/gdal/vector/mvt/GisLayerMVT.h"

#include "formats/gdal/vector/common/FormatLayerSupport.h"
#include "core/foundation/serialization/JsonText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Formats::Vector::Mvt {

namespace {

constexpr unsigned maximumZoomLevel = 30;

QString cleanAbsolutePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isMvtTileFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    return info.suffix().compare(QLatin1String("mvt"), Qt::CaseInsensitive) == 0
           || info.completeSuffix().compare(QLatin1String("mvt.gz"), Qt::CaseInsensitive) == 0;
}

// -1 when the name is not a zoom level.
int zoomLevelOf(const QString& name)
{
    bool ok = false;
    const unsigned level = name.toUInt(&ok, 10);
    return ok && level <= maximumZoomLevel ? static_cast<int>(level) : -1;
}

QString metadataFilePath(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("metadata.json"));
}

int metadataMaxZoom(const QString& folder)
{
    // A tile set's metadata can carry large layer statistics; a file beyond
    // the bound is treated like an unreadable one (no "maxzoom").
    QByteArray content;
    if (!FormatLayerSupport::readSmallFile(metadataFilePath(folder), FormatLayerSupport::maximumSniffBytes, content))
        return -1;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(content);
    if (!document.isObject())
        return -1;
    const QJsonValue value = document.object().value(QLatin1String("maxzoom"));
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number != std::floor(number) || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return -1;
        return static_cast<int>(number);
    }
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().toInt(&ok, 10);
        return ok ? number : -1;
    }
    return -1;
}

QStringList zoomLevelDirectories(const QString& folder)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (zoomLevelOf(name) >= 0)
            names.append(name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return zoomLevelOf(a) < zoomLevelOf(b); });
    return names;
}

QString preferredZoomDirectory(const QString& folder)
{
    const QStringList names = zoomLevelDirectories(folder);
    if (names.isEmpty())
        return {};
    const int maxZoom = metadataMaxZoom(folder);
    const QDir dir(folder);
    if (maxZoom >= 0 && names.contains(QString::number(maxZoom)))
        return dir.absoluteFilePath(QString::number(maxZoom));
    return dir.absoluteFilePath(names.last());
}

} // namespace

bool GisLayerMVT::isMvtPath(const QString& path)
{
    return isMvtTileFile(path) || isMvtTilesetRoot(path) || isMvtZoomDirectory(path);
}

bool GisLayerMVT::isMvtTilesetRoot(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    const QString folder = info.absoluteFilePath();
    return QFileInfo::exists(metadataFilePath(folder)) && !preferredZoomDirectory(folder).isEmpty();
}

bool GisLayerMVT::isMvtZoomDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    const QFileInfo folder(cleanAbsolutePath(path));
    return zoomLevelOf(folder.fileName()) >= 0 && QFileInfo::exists(metadataFilePath(folder.absolutePath()));
}

QString GisLayerMVT::resolveDatasetPath(const QString& path)
{
    if (isMvtTilesetRoot(path))
        return QDir::cleanPath(preferredZoomDirectory(QFileInfo(path).absoluteFilePath()));
    return cleanAbsolutePath(path);
}

QString GisLayerMVT::layerNameFor(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return info.completeBaseName();
    const QFileInfo folder(cleanAbsolutePath(path));
    if (isMvtZoomDirectory(path))
        return QFileInfo(folder.absolutePath()).fileName();
    return folder.fileName();
}

} // namespace Vantrel::Formats::Vector::Mvt
