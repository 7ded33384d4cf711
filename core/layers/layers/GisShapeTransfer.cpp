#include "core/layers/layers/GisShapeTransfer.h"

#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Core::Layers::Commands {

bool GisShapeTransfer::takeOut(GisLayerVector& layer, int shapeId, std::unique_ptr<Shapes::GisShape>& held,
                               int& index)
{
    int position = -1;
    std::unique_ptr<Shapes::GisShape> taken = layer.takeShapeById(shapeId, &position);
    if (!taken)
        return false;
    held = std::move(taken);
    index = position;
    return true;
}

bool GisShapeTransfer::putBack(GisLayerVector& layer, std::unique_ptr<Shapes::GisShape>& held, int index,
                               int& shapeId)
{
    // Checked here because the layer destroys a shape it refuses.
    if (!held || index < 0 || index > layer.count())
        return false;
    if (!layer.insertShapeAt(index, std::move(held)))
        return false;
    shapeId = index + 1;
    return true;
}

} // namespace Vantrel::Core::Layers::Commands
