#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// An installed artifact: its path, "offline-mirror" or "online", its digest and size.
struct AiModelInstallResult
{
    QString installedPath;
    QString source;
    QString sha256;
    std::int64_t byteCount = 0;
};

} // namespace Vantrel::AI
