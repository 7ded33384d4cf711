#pragma once

#include "ai/runtime/AiModelProfile.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

namespace Vantrel::AI {

// The process-wide catalogue of model profiles that hosts register. Ids compare ignoring
// case; no two profiles share an id or a SHA-256. Any thread may call it.
class VANTREL_AI_EXPORT AiModelProfileRegistry
{
public:
    AiModelProfileRegistry() = delete;

    static bool registerProfile(const AiModelProfile& profile, bool replaceExisting, QString* error);
    static bool unregisterProfile(const QString& id);
    static bool contains(const QString& id);
    // The out record is assigned only when the result is true.
    static bool tryGet(const QString& id, AiModelProfile& profile);
    // A copy ordered by id, ignoring case.
    static QList<AiModelProfile> profiles();
    // Hashes the file (streamed) and looks the digest up; the out record is assigned only on a match.
    static bool recognize(const QString& modelPath, AiModelProfile& profile);
};

} // namespace Vantrel::AI
