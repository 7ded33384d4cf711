#pragma once

#include "vantrel.analysis_export.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

struct VANTREL_ANALYSIS_EXPORT RasterPolygonizeRequest {
    QString rasterPath;
    QString outputPath; // run() only
    QString driverName = QStringLiteral("GeoJSON");
    QString layerName = QStringLiteral("polygonized");
    QString fieldName = QStringLiteral("value");
    QList<std::int64_t> selectedValues; // empty: every valid pixel
    int bandIndex = 1;
    int connectivity = 8; // 4 or 8
    QString targetCrs;    // empty keeps the raster's
    bool validateGeometries = true;
    bool repairInvalidGeometries = true;
    bool overwrite = true;
};

} // namespace Vantrel::Analysis
