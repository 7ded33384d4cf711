#pragma once

#include "ai/runtime/AiModelInstallOptions.h"
#include "ai/runtime/AiModelInstallResult.h"
#include "ai/runtime/AiModelRegistryEntry.h"

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace Vantrel::AI {

// The host's way to fetch an artifact address; the library opens no connection itself.
using AiModelArtifactFetcher = std::function<QByteArray(const QString& artifactUrl)>;

// Installs the artifact of one registry entry: from the offline mirror or the host's fetcher,
// within the byte budget, only when its SHA-256 matches, written atomically. Stateless.
class VANTREL_AI_EXPORT AiModelRegistryInstaller
{
public:
    AiModelRegistryInstaller() = delete;

    // Throws std::invalid_argument or std::runtime_error; whatever the fetcher throws passes through.
    static AiModelInstallResult install(const AiModelRegistryEntry& entry, const AiModelInstallOptions& options,
                                        const AiModelArtifactFetcher& fetcher);
};

} // namespace Vantrel::AI
