#pragma once

#include "formats/gdal/common/GdalHandles.h"

#include <QString>

// Library-internal: which path GDAL is given for a caller's vector path.
namespace Vantrel::Formats::Common::Gdal {

// The suffix after the last dot is "csv", ignoring case.
bool isCsvPath(const QString& path);

// Open options that let GDAL find geometry in a CSV's WKT or X/Y columns;
// null for any other path.
CslPtr csvOpenOptions(const QString& datasetPath);

// A workbook's virtual dataset, a GTFS folder's "GTFS:" name, or the path
// itself. Throws std::runtime_error when a workbook's VRT cannot be written.
QString gdalVectorDatasetPath(const QString& path);

// Spreadsheets and GTFS feeds (and CSV files) only know their extent after a
// full scan.
bool needsForcedExtent(const QString& path);

} // namespace Vantrel::Formats::Common::Gdal
