#pragma once

#include "vantrel.ai_export.h"

#include <QString>

namespace Vantrel::AI {

// One published build of a model in the signed registry index.
struct VANTREL_AI_EXPORT AiModelRegistryEntry
{
    QString id;
    QString version;
    QString artifactUrl;
    QString artifactSha256;
    QString license;
    QString licenseUrl;
    QString minimumSdkVersion;
    QString maximumSdkVersion;

    // id-version.vrmodel: the name under which the artifact is stored.
    QString artifactFileName() const;
};

} // namespace Vantrel::AI
