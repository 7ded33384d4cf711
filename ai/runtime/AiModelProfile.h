#pragma once

#include "ai/runtime/AiModelManifest.h"
#include "ai/runtime/AiModelProfileSource.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace Vantrel::AI {

// One known model file, recognised by the SHA-256 of its bytes.
struct VANTREL_AI_EXPORT AiModelProfile
{
    QString id;
    QString displayName;
    QString sha256;
    QString extraText1;
    QString extraText2;
    QString extraText3;
    QString extraText4;
    AiModelProfileSource source = AiModelProfileSource::Custom;
    AiModelManifest manifest;
    QVariantMap properties;

    QList<QString> validationErrors() const;
    bool isValid() const;
};

} // namespace Vantrel::AI
