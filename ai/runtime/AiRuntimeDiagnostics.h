#pragma once

#include "ai/runtime/AiExecutionProvider.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Vantrel::AI {

// Whether a model can run with given options on this machine; ready() when no errors.
struct VANTREL_AI_EXPORT AiRuntimeDiagnostics
{
    QString runtimeVersion;
    QString runtimeLibraryPath;
    AiExecutionProvider requestedProvider = AiExecutionProvider::Auto;
    AiExecutionProvider selectedProvider = AiExecutionProvider::CPU;
    QList<AiExecutionProvider> availableProviders;
    QStringList requiredLibraries;
    QStringList missingLibraries;
    QString modelPath;
    QString modelSha256;
    QString projDataPath;
    QString gdalDataPath;
    std::int64_t memoryBudgetBytes = 0;
    bool modelCompatible = false;
    bool isolatedWorker = true;
    QStringList warnings;
    QStringList errors;

    bool ready() const;
};

} // namespace Vantrel::AI
