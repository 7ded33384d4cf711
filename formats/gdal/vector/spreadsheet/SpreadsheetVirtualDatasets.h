#pragma once

#include "formats/gdal/vector/spreadsheet/SpreadsheetSourceLayerInfo.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

namespace Vantrel::Formats::Vector::Spreadsheet {

// Workbooks (.xlsx, .xls, .ods) are never handed to GDAL directly: each sheet
// with a WKT column or a pair of X/Y columns becomes a layer of an OGR
// virtual dataset (VRT) that builds the geometries. The VRT files live in a
// private per-user cache folder.
class VANTREL_FORMATS_EXPORT SpreadsheetVirtualDatasets {
public:
    SpreadsheetVirtualDatasets() = delete;

    // "XLSX", "XLS" or "ODS" by the path's suffix (ignoring case); empty otherwise.
    static QString driverNameForPath(const QString& path);
    // A name test only: no file access.
    static bool isSpreadsheetPath(const QString& path);
    // The path unchanged for other files; for a workbook, (re)writes its VRT and
    // returns the VRT's path. Throws std::runtime_error when the VRT cannot be written.
    static QString virtualDatasetPath(const QString& path);
    // The sheets that become layers; empty for an unreadable workbook. Writes nothing.
    static QList<SpreadsheetSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);
};

} // namespace Vantrel::Formats::Vector::Spreadsheet
