#pragma once

#include "ai/runtime/AiVlmQueryMode.h"

#include "vantrel.ai_export.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::AI {

// One catalog query; an empty itemId means all items.
struct VANTREL_AI_EXPORT AiVlmQueryRequest
{
    AiVlmQueryMode mode = AiVlmQueryMode::Search;
    QString text;
    QString itemId;
    std::int32_t maximumResults = 5;
    double minimumConfidence = 0.5;
    std::function<bool()> cancellationRequested;

    AiVlmQueryRequest();
    AiVlmQueryRequest(const AiVlmQueryRequest& other);
    AiVlmQueryRequest(AiVlmQueryRequest&& other) noexcept;
    AiVlmQueryRequest& operator=(const AiVlmQueryRequest& other);
    AiVlmQueryRequest& operator=(AiVlmQueryRequest&& other) noexcept;
    ~AiVlmQueryRequest();
};

} // namespace Vantrel::AI
