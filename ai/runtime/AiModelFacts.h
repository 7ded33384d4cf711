#pragma once

#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiTensorDescriptor.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

namespace Vantrel::AI {

// What a model file holds, as a CPU session sees it; error is set when the look stopped early.
struct VANTREL_AI_EXPORT AiModelInspection
{
    QString modelPath;
    QString modelSha256;
    QList<AiTensorSpec> inputs;
    QList<AiTensorSpec> outputs;
    QList<AiExecutionProvider> providers;
    QList<QString> warnings;
    QString error;

    bool succeeded() const;
};

} // namespace Vantrel::AI
