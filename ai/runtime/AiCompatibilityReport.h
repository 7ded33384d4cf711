#pragma once

#include "ai/runtime/AiCompatibilityStatus.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

namespace Vantrel::AI {

// A manifest held against an inspected model: the verdict and the reasons behind it.
struct VANTREL_AI_EXPORT AiCompatibilityReport
{
    AiCompatibilityStatus status = AiCompatibilityStatus::Unsupported;
    QList<QString> errors;
    QList<QString> warnings;
    QList<QString> requiredConfiguration;

    bool isCompatible() const;
};

} // namespace Vantrel::AI
