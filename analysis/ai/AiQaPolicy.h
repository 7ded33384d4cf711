#pragma once

#include "vantrel.analysis_export.h"

namespace Vantrel::Analysis {

// The two confidence thresholds that triage AI features.
struct VANTREL_ANALYSIS_EXPORT AiQaPolicy {
    double autoAcceptThreshold = 0.9;
    double reviewThreshold = 0.5;

    // Both finite and 0 <= reviewThreshold <= autoAcceptThreshold <= 1.
    bool isValid() const;
};

} // namespace Vantrel::Analysis
