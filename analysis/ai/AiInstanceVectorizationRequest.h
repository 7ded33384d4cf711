#pragma once

#include "ai/runtime/AiInstanceSegmentationRequest.h"
#include "vantrel.analysis_export.h"

#include <QString>

namespace Vantrel::Analysis {

// Instance segmentation of a raster and how its labels become polygons.
struct VANTREL_ANALYSIS_EXPORT AiInstanceVectorizationRequest {
    AI::AiInstanceSegmentationRequest segmentation;
    QString outputPath;      // run() only
    QString labelRasterPath; // empty: a temporary file, removed when the call returns
    QString driverName = QStringLiteral("GeoJSON");
    QString layerName = QStringLiteral("instances");
    QString instanceIdField = QStringLiteral("instance_id");
    int connectivity = 4; // 4 or 8
    QString targetCrs;    // empty keeps the raster's
    bool validateGeometries = true;
    bool repairInvalidGeometries = true;
    bool overwrite = true;
};

} // namespace Vantrel::Analysis
