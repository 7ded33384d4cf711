#include "formats/gdal/common/GdalVectorPaths.h"

#include "formats/gdal/common/CsvCoordinateColumns.h"

#include "formats/gdal/vector/gtfs/GtfsFeedPaths.h"
#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"

#include <QFileInfo>

#include <cpl_string.h>

namespace Vantrel::Formats::Common::Gdal {

using Vector::Gtfs::GtfsFeedPaths;
using Vector::Spreadsheet::SpreadsheetVirtualDatasets;

bool isCsvPath(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0;
}

CslPtr csvOpenOptions(const QString& datasetPath)
{
    if (!isCsvPath(datasetPath))
        return CslPtr(nullptr);
    char** options = nullptr;
    options = CSLSetNameValue(options, "AUTODETECT_TYPE", "YES");
    options = CSLSetNameValue(options, "GEOM_POSSIBLE_NAMES", CsvCoordinateColumns::geometryNames());
    options = CSLSetNameValue(options, "X_POSSIBLE_NAMES", CsvCoordinateColumns::longitudeNames());
    options = CSLSetNameValue(options, "Y_POSSIBLE_NAMES", CsvCoordinateColumns::latitudeNames());
    options = CSLSetNameValue(options, "KEEP_GEOM_COLUMNS", "YES");
    return CslPtr(options);
}

QString gdalVectorDatasetPath(const QString& path)
{
    if (SpreadsheetVirtualDatasets::isSpreadsheetPath(path))
        return SpreadsheetVirtualDatasets::virtualDatasetPath(path);
    if (GtfsFeedPaths::isGtfsPath(path))
        return GtfsFeedPaths::gdalDatasetPath(path);
    return path;
}

bool needsForcedExtent(const QString& path)
{
    return isCsvPath(path) || GtfsFeedPaths::isGtfsPath(path) || SpreadsheetVirtualDatasets::isSpreadsheetPath(path);
}

} // namespace Vantrel::Formats::Common::Gdal
