#pragma once

#include "ai/runtime/AiDetection.h"
#include "ai/runtime/AiGeoreferencedDetection.h"

#include "vantrel.ai_export.h"

#include <QList>

namespace Vantrel::AI {

// Places pixel-space detections on the map through a raster's GDAL geotransform.
class VANTREL_AI_EXPORT AiDetectionGeoreferencer
{
public:
    // Each usable detection with its four corners mapped, in input order; boxes that are
    // empty or not finite are left out. Throws std::invalid_argument for a geotransform
    // that is not six finite values.
    static QList<AiGeoreferencedDetection> transform(const QList<AiDetection>& detections,
                                                     const QList<double>& geoTransform);
};

} // namespace Vantrel::AI
