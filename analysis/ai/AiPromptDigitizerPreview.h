#pragma once

#include "vantrel.analysis_export.h"

#include <QStringList>

#include <cstdint>

namespace Vantrel::Analysis {

// Summary of one digitizer preview.
struct VANTREL_ANALYSIS_EXPORT AiPromptDigitizerPreview {
    std::int32_t revision = 0;
    double confidence = 0;
    std::int64_t polygonCount = 0;
    QStringList promptKinds;
    QStringList warnings;
};

} // namespace Vantrel::Analysis
