#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisEditCommand.h"

#include <memory>

namespace Vantrel::Core::Layers::Commands {

// Appends a shape on its first execution; holds the shape while it is not
// in the layer.
class VANTREL_CORE_EXPORT GisAddShapeCommand : public GisEditCommand {
public:
    explicit GisAddShapeCommand(std::unique_ptr<Shapes::GisShape> shape);
    GisAddShapeCommand(GisAddShapeCommand&&) noexcept;
    GisAddShapeCommand& operator=(GisAddShapeCommand&&) noexcept;
    GisAddShapeCommand(const GisAddShapeCommand&) = delete;
    GisAddShapeCommand& operator=(const GisAddShapeCommand&) = delete;
    ~GisAddShapeCommand() override;

    QString text() const override;
    bool redo(GisLayerVector& layer) override;
    bool undo(GisLayerVector& layer) override;

private:
    std::unique_ptr<Shapes::GisShape> m_shape;
    int m_index = -1;
    int m_shapeId = 0;
};

} // namespace Vantrel::Core::Layers::Commands
