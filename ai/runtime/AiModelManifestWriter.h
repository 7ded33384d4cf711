#pragma once

#include "ai/runtime/AiModelManifest.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Vantrel::AI {

// Writes "vantrel-model.json"; refuses invalid manifests and leaves out empty optional keys.
class VANTREL_AI_EXPORT AiModelManifestWriter
{
public:
    static QJsonObject toJsonObject(const AiModelManifest& manifest);
    static QByteArray toJson(const AiModelManifest& manifest, bool indented);
    // Atomic: a failed write leaves an earlier file at path as it was.
    static void toFile(const AiModelManifest& manifest, const QString& path);
};

} // namespace Vantrel::AI
