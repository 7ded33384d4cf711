#pragma once

#include "ai/runtime/AiDetection.h"
#include "vantrel.analysis_export.h"

#include <QList>
#include <QString>

namespace Vantrel::Analysis {

// Pixel-space detections of one raster and how to place them on the map.
struct VANTREL_ANALYSIS_EXPORT AiDetectionLayerRequest {
    QList<AI::AiDetection> detections;
    QList<double> geoTransform;   // six GDAL values
    QString coordinateSystem;     // anything CoordinateSystemFactory::fromUserInput reads; empty: none
    QString layerName = QStringLiteral("detections");
    bool buildSpatialIndex = true;
};

} // namespace Vantrel::Analysis
