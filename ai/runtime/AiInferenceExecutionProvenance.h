#pragma once

#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiTensorDataType.h"
#include "ai/runtime/AiTileOptions.h"

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// What one raster inference ran and produced. Hosts store and compare sha256() of the
// canonical text, so its key set, order and value forms are fixed.
struct VANTREL_AI_EXPORT AiInferenceExecutionProvenance
{
    QString schemaVersion = QStringLiteral("1.0");
    QString executionId;
    QString recordedAtUtc;
    QString modelId;
    QString modelVersion;
    QString modelRevision;
    QString modelPath;
    QString modelSha256;
    QString sourcePath;
    QString crs;
    AiExecutionProvider provider = AiExecutionProvider::CPU;
    QString sdkVersion;
    QString runtimeVersion;
    AiTileOptions tiling;
    QList<int> inputBands;
    std::int32_t outputMode = 1;
    std::int32_t outputWidth = 0;
    std::int32_t outputHeight = 0;
    std::int32_t outputBandCount = 0;
    AiTensorDataType outputDataType = AiTensorDataType::Float32;
    std::int64_t elapsedMilliseconds = 0;
    std::int64_t peakMemoryBytes = 0;
    bool cancelled = false;

    QJsonObject toJson() const;
    // Compact, keys sorted by UTF-16 code units, non-ASCII as UTF-8.
    QString canonicalJson() const;
    QString sha256() const;
};

} // namespace Vantrel::AI
