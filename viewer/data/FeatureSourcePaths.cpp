#include "viewer/data/FeatureSourcePaths.h"

#include "formats/gdal/vector/gtfs/GtfsFeedPaths.h"
#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"

#include <QFileInfo>

#include <initializer_list>

namespace Vantrel::Viewer::FeatureSources::Paths {

namespace {

bool suffixIsOneOf(const QString& path, std::initializer_list<QLatin1String> suffixes)
{
    const QString suffix = QFileInfo(path).suffix();
    for (QLatin1String candidate : suffixes) {
        if (suffix.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool isCsvDataPath(const QString& path)
{
    return suffixIsOneOf(path, {QLatin1String("csv")});
}

bool isGeoPackageDataPath(const QString& path)
{
    return suffixIsOneOf(path, {QLatin1String("gpkg")});
}

bool isGmlDataPath(const QString& path)
{
    return suffixIsOneOf(path, {QLatin1String("gml")});
}

bool isGpxDataPath(const QString& path)
{
    return suffixIsOneOf(path, {QLatin1String("gpx")});
}

bool isMapMlDataPath(const QString& path)
{
    return suffixIsOneOf(path, {QLatin1String("mapml")});
}

bool isSqliteDataPath(const QString& path)
{
    return suffixIsOneOf(path, {QLatin1String("sqlite"), QLatin1String("sqlite3"), QLatin1String("db")});
}

bool isOsmDataPath(const QString& path)
{
    if (suffixIsOneOf(path, {QLatin1String("pbf")}))
        return true;
    const QString name = QFileInfo(path).fileName();
    return name.endsWith(QLatin1String(".osm"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".osm.pbf"), Qt::CaseInsensitive);
}

bool isPmTilesDataPath(const QString& path)
{
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    const QStringView beforeQuery = query < 0 ? QStringView(path) : QStringView(path).left(query);
    return beforeQuery.endsWith(QLatin1String(".pmtiles"), Qt::CaseInsensitive);
}

bool endsWithPmTiles(const QString& path)
{
    return path.endsWith(QLatin1String(".pmtiles"), Qt::CaseInsensitive);
}

bool isRemotePmTilesPath(const QString& path)
{
    return path.startsWith(QLatin1String("/vsi"), Qt::CaseInsensitive)
        && path.contains(QLatin1String(".pmtiles"), Qt::CaseInsensitive);
}

bool isSpreadsheetDataPath(const QString& path)
{
    return Formats::Vector::Spreadsheet::SpreadsheetVirtualDatasets::isSpreadsheetPath(path);
}

bool isGtfsDataPath(const QString& path)
{
    return Formats::Vector::Gtfs::GtfsFeedPaths::isGtfsPath(path);
}

} // namespace Vantrel::Viewer::FeatureSources::Paths
