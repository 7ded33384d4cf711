#pragma once

#include "formats/gdal/vector/spreadsheet/SpreadsheetSourceLayerInfo.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Vector::Spreadsheet {

// Workbooks (.xlsx, .xls, .ods) read through the virtual dataset that builds
// geometries from their WKT or X/Y columns; written back in the workbook's
// own format.
class VANTREL_FORMATS_EXPORT GisLayerSpreadsheet : public Common::Gdal::GisLayerGdalVector {
public:
    // The workbook's path; writes no virtual dataset (opening does).
    explicit GisLayerSpreadsheet(const QString& path);
    ~GisLayerSpreadsheet() override;

    // See SpreadsheetVirtualDatasets.
    static QString driverNameForPath(const QString& path);
    static bool isSpreadsheetPath(const QString& path);
    static QString virtualDatasetPath(const QString& path);
    static QList<SpreadsheetSourceLayerInfo> sourceLayers(const QString& path);
    static QList<QString> sourceLayerNames(const QString& path);

    // In the source workbook's format, whatever the target's extension.
    void saveAs(const QString& path) const;
    void saveAs(const QString& path, const std::function<void(int)>& progress) const;

    static void setLoadMetricsLogEnabled(bool enabled);
    static void setLoadMetricsLogPath(const QString& path);

protected:
    QString writebackDriverName() const override;
    QList<QString> writebackSidecars() const override;
};

} // namespace Vantrel::Formats::Vector::Spreadsheet
