#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisEditCommand.h"

#include <memory>

namespace Vantrel::Core::Layers::Commands {

// Replaces a whole shape (geometry and the attributes it carries). Both
// directions put clones into the layer, so the command can be undone and
// redone any number of times.
class VANTREL_CORE_EXPORT GisUpdateShapeGeometryCommand : public GisEditCommand {
public:
    GisUpdateShapeGeometryCommand(int shapeId, std::unique_ptr<Shapes::GisShape> shape);
    GisUpdateShapeGeometryCommand(GisUpdateShapeGeometryCommand&&) noexcept;
    GisUpdateShapeGeometryCommand& operator=(GisUpdateShapeGeometryCommand&&) noexcept;
    GisUpdateShapeGeometryCommand(const GisUpdateShapeGeometryCommand&) = delete;
    GisUpdateShapeGeometryCommand& operator=(const GisUpdateShapeGeometryCommand&) = delete;
    ~GisUpdateShapeGeometryCommand() override;

    QString text() const override;
    bool redo(GisLayerVector& layer) override;
    bool undo(GisLayerVector& layer) override;

private:
    int m_shapeId;
    std::unique_ptr<Shapes::GisShape> m_newShape;
    std::unique_ptr<Shapes::GisShape> m_oldShape;
};

} // namespace Vantrel::Core::Layers::Commands
