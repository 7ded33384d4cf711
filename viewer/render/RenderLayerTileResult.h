#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// The result slot of one layer tile job; the plan's job index is the slot index.
struct RenderLayerTileResult {
    std::int32_t layerIndex = -1;
    std::int32_t tileIndex = -1;
    QRect tileRect;
    QString layerName;
    QString layerKind;
    QImage image;
    std::int64_t elapsedMs = -1;
    bool externalComplete = true;
    // 0 pending, 1 rendered, 2 skipped, 3 cancelled, 4 failed.
    std::int32_t state = 0;
    QString diagnostic;
};

} // namespace Vantrel::Viewer::Rendering
