#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// A committed frame image and the view it was drawn for. The default value
// is the empty snapshot: no image, empty extent, invalid size, generation -1.
struct RenderSnapshot {
    QImage image;
    Core::Shapes::GisExtent extent;
    QSize size;
    std::int32_t generation = -1;
    double scale = 0.0;
    double horizontalPadding = 0.0;
    double verticalPadding = 0.0;
    QString layerCacheSignature;
};

} // namespace Vantrel::Viewer::Rendering
