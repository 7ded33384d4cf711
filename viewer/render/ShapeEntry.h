#pragma once

#include "core/layers/layers/GisLayerStyle.h"

namespace Vantrel::Core::Shapes {
class GisShape;
} // namespace Vantrel::Core::Shapes

namespace Vantrel::Viewer {

// One overlay shape drawn above the layers, with its own copy of the style.
// The shape is not owned by the entry.
struct ShapeEntry {
    const Core::Shapes::GisShape* shape = nullptr;
    Core::Layers::GisLayerStyle style;
};

} // namespace Vantrel::Viewer
