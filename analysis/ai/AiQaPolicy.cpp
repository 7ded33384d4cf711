#include "analysis/ai/AiQaPolicy.h"

#include <cmath>

namespace Vantrel::Analysis {

bool AiQaPolicy::isValid() const
{
    return std::isfinite(autoAcceptThreshold) && std::isfinite(reviewThreshold) && reviewThreshold >= 0.0
        && reviewThreshold <= autoAcceptThreshold && autoAcceptThreshold <= 1.0;
}

} // namespace Vantrel::Analysis
