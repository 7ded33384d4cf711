#include "formats/gdal/common/GdalVectorPaths.h"

#include "formats/gdal/common/CsvCoordinateColumns.h"
#include "formats/gdal/vector/gtfs/GtfsFeedPaths.h"
#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"

namespace Vantrel::Formats::Common::Gdal {

using Vector::Gtfs::GtfsFeedPaths;
using Vector::Spreadsheet::SpreadsheetVirtualDatasets;

bool isCsvPath(const QString& path)
{
    return CsvCoordinateColumns::isCsvPath(path);
}

CslPtr csvOpenOptions(const QString& datasetPath)
{
    return isCsvPath(datasetPath) ? CsvCoordinateColumns::openOptions() : CslPtr(nullptr);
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
