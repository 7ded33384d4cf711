#pragma once

#include "analysis/ai/AiQaReviewState.h"

#include <QString>

namespace Vantrel::Analysis {

// One AI-produced feature under review. The geometry and the provenance digest are carried,
// never parsed or checked.
struct AiQaFeature {
    QString featureId;
    double confidence = 0.0;
    QString geometryWkbHex;
    QString provenanceSha256;
    AiQaReviewState state = AiQaReviewState::PendingReview;
    QString reviewer;
    QString reviewNote;
};

} // namespace Vantrel::Analysis
