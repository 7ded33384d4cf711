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
    // A manifest is a page of JSON; a larger file is refused before it is read whole.
    static constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;

    // Reads a regular file only (a FIFO, device or socket fails to open) of
    // at most kMaxManifestBytes.
    static AiModelManifest fromFile(const QString& path);
    static AiModelManifest fromJson(const QByteArray& json);
    static AiModelManifest fromJsonObject(const QJsonObject& object);
};

} // namespace Vantrel::AI
