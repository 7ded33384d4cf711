#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// One layer drawn into one render tile.
struct RenderLayerTileJob {
    std::int32_t layerIndex = -1;
    std::int32_t tileIndex = -1;
    QRect tileRect;
    QString layerName;
    QString layerKind;
};

} // namespace Vantrel::Viewer::Rendering
