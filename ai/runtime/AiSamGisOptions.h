#pragma once

#include "ai/runtime/AiSamExecutionOptions.h"
#include "ai/runtime/AiTileWindow.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Vantrel::AI {

// How a SAM3 GIS product is written, with the writer's admission limits.
struct VANTREL_AI_EXPORT AiSamGisOptions
{
    QString outputDirectory;
    QString prompt;
    std::optional<AiTileWindow> outputWindow;
    double mergeIou = 0.65;
    std::int64_t minimumMergePixels = 8;
    std::int64_t minimumRegionPixels = 1;
    std::int64_t maximumObservations = 100000;
    std::int64_t maximumOutputPixels = 100000000;
    std::int64_t stagingDiskBudgetBytes = 17179869184;
    std::int64_t exportBufferBytes = 67108864;
    AiSamExecutionOptions executionOptions;
    std::function<bool()> cancellationRequested;
    QJsonObject provenance;

    AiSamGisOptions();
    AiSamGisOptions(const AiSamGisOptions& other);
    AiSamGisOptions(AiSamGisOptions&& other) noexcept;
    AiSamGisOptions& operator=(const AiSamGisOptions& other);
    AiSamGisOptions& operator=(AiSamGisOptions&& other) noexcept;
    ~AiSamGisOptions();
};

} // namespace Vantrel::AI
