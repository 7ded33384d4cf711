#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisEditCommand.h"

#include <memory>

namespace Vantrel::Core::Layers::Commands {

// Takes a shape out of the layer and holds it until undone.
class VANTREL_CORE_EXPORT GisDeleteShapeCommand : public GisEditCommand {
public:
    explicit GisDeleteShapeCommand(int shapeId);
    GisDeleteShapeCommand(GisDeleteShapeCommand&&) noexcept;
    GisDeleteShapeCommand& operator=(GisDeleteShapeCommand&&) noexcept;
    GisDeleteShapeCommand(const GisDeleteShapeCommand&) = delete;
    GisDeleteShapeCommand& operator=(const GisDeleteShapeCommand&) = delete;
    ~GisDeleteShapeCommand() override;

    QString text() const override;
    bool redo(GisLayerVector& layer) override;
    bool undo(GisLayerVector& layer) override;

private:
    std::unique_ptr<Shapes::GisShape> m_shape;
    int m_index = -1;
    int m_shapeId;
};

} // namespace Vantrel::Core::Layers::Commands
