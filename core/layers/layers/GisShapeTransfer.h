#pragma once

#include "core/foundation/shapes/GisShape.h"

#include <memory>

namespace Vantrel::Core::Layers {
class GisLayerVector;
}

namespace Vantrel::Core::Layers::Commands {

// Moves a whole shape between a layer and a command; the add and delete
// commands are each other's inverse and share these two steps.
class GisShapeTransfer {
public:
    // Takes the shape with `shapeId` out of the layer into `held` and records
    // its position. False, with layer and command unchanged, when no shape
    // has that id.
    static bool takeOut(GisLayerVector& layer, int shapeId, std::unique_ptr<Shapes::GisShape>& held, int& index);
    // Inserts `held` at `index` and records the id it received. False when
    // nothing is held or the position no longer exists; the command then
    // keeps its shape for a later attempt.
    static bool putBack(GisLayerVector& layer, std::unique_ptr<Shapes::GisShape>& held, int index, int& shapeId);
};

} // namespace Vantrel::Core::Layers::Commands
