#pragma once

#include "vantrel.analysis_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

enum class ChangeDetectionPath : std::int32_t {
    Difference = 0,
    Model = 1,
};

struct VANTREL_ANALYSIS_EXPORT ChangeDetectionRequest {
    QString beforeRasterPath; // its grid, size and coordinate system are the reference
    QString afterRasterPath;
    ChangeDetectionPath path = ChangeDetectionPath::Difference;
    QString modelProbabilityRasterPath; // required on the Model path
    int beforeBandIndex = 1;
    int afterBandIndex = 1;
    int modelBandIndex = 1;
    double differenceThreshold = 0.0;
    double probabilityThreshold = 0.5;
    QString layerName = QStringLiteral("change-detection");
    QString targetCrs;
    int connectivity = 4;
};

} // namespace Vantrel::Analysis
