#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// A finished tile of a frame, as a render job publishes it.
struct RenderTile {
    QRect rect;
    QImage image;
    std::int32_t generation = 0;
    std::int32_t preview = 0;
};

} // namespace Vantrel::Viewer::Rendering
