#pragma once

#include "ai/runtime/AiTileOptions.h"
#include "ai/runtime/AiTileWindow.h"

#include "vantrel.ai_export.h"

#include <QList>

#include <cstdint>

namespace Vantrel::AI {

// Cuts a raster into overlapping windows whose last row and column sit flush with its edges.
class VANTREL_AI_EXPORT AiTilePlanner
{
public:
    // Row-major windows; refuses plans of more than 2^31 - 1 windows before building them.
    static QList<AiTileWindow> plan(std::int32_t width, std::int32_t height, const AiTileOptions& options);
};

} // namespace Vantrel::AI
