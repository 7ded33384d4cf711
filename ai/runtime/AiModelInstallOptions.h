#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel::AI {

// Where an artifact is installed and where it may come from. maximumBytes <= 0: no limit.
struct AiModelInstallOptions
{
    QString destinationDirectory;
    QString offlineMirrorDirectory;
    bool offlineOnly = false;
    std::int64_t maximumBytes = 0;
};

} // namespace Vantrel::AI
