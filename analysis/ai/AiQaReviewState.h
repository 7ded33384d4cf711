#pragma once

#include "vantrel.analysis_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

enum class AiQaReviewState : std::int32_t {
    AutoAccepted = 0,
    PendingReview = 1,
    RejectedByThreshold = 2,
    Approved = 3,
    Rejected = 4,
};

// The state's name in snapshots and audit events; any value outside 0..3 reads "rejected".
VANTREL_ANALYSIS_EXPORT QString aiQaReviewStateName(AiQaReviewState state);

} // namespace Vantrel::Analysis
