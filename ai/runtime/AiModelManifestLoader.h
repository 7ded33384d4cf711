#pragma once

#include "ai/runtime/AiModelManifest.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Vantrel::AI {

// Reads "vantrel-model.json". Lenient about missing keys and JSON types, strict about
// enumerated names; never validates.
class VANTREL_AI_EXPORT AiModelManifestLoader
{
public:
    static AiModelManifest fromFile(const QString& path);
    static AiModelManifest fromJson(const QByteArray& json);
    static AiModelManifest fromJsonObject(const QJsonObject& object);
};

} // namespace Vantrel::AI
