#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "viewer/render/RenderContext.h"

#include <QRect>
#include <QSize>

#include <algorithm>

namespace Vantrel::Viewer::Tests {

// A frame of `size` pixels showing `extent` whole and centred, as the
// offscreen render maps it; the rest of the context is left to the test.
inline Rendering::RenderContext frameContext(const Core::Shapes::GisExtent& extent, const QSize& size)
{
    Rendering::RenderContext c;
    c.extent = extent;
    c.queryExtent = extent;
    c.size = size;
    c.target = QRect(QPoint(0, 0), size);
    c.scale = std::min(size.height() / extent.height(), size.width() / extent.width());
    c.horizontalPadding = (size.width() - extent.width() * c.scale) * 0.5;
    c.verticalPadding = (size.height() - extent.height() * c.scale) * 0.5;
    return c;
}

} // namespace Vantrel::Viewer::Tests
