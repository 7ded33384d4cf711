#pragma once

#include "vantrel.analysis_export.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Vantrel::Analysis {

struct VANTREL_ANALYSIS_EXPORT RasterPolygonizeResult {
    QString outputPath;
    QString coordinateSystemWkt;
    std::int64_t polygonCount = 0;
    int width = 0;
    int height = 0;
    std::int64_t invalidGeometryCount = 0;
    std::int64_t repairedGeometryCount = 0;
    std::int64_t skippedGeometryCount = 0;
    std::int64_t transformedGeometryCount = 0;
    QStringList warnings; // one per skipped polygon, in order
};

} // namespace Vantrel::Analysis
