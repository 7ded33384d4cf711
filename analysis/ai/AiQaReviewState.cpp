#include "analysis/ai/AiQaReviewState.h"

namespace Vantrel::Analysis {

QString aiQaReviewStateName(AiQaReviewState state)
{
    switch (state) {
    case AiQaReviewState::AutoAccepted:
        return QStringLiteral("auto-accepted");
    case AiQaReviewState::PendingReview:
        return QStringLiteral("pending-review");
    case AiQaReviewState::RejectedByThreshold:
        return QStringLiteral("rejected-by-threshold");
    case AiQaReviewState::Approved:
        return QStringLiteral("approved");
    default:
        return QStringLiteral("rejected");
    }
}

} // namespace Vantrel::Analysis
