#include "core/layers/layers/GisUpdateShapeGeometryCommand.h"

#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Core::Layers::Commands {

GisUpdateShapeGeometryCommand::GisUpdateShapeGeometryCommand(int shapeId, std::unique_ptr<Shapes::GisShape> shape)
    : m_shapeId(shapeId)
    , m_newShape(std::move(shape))
{
}

GisUpdateShapeGeometryCommand::GisUpdateShapeGeometryCommand(GisUpdateShapeGeometryCommand&&) noexcept = default;
GisUpdateShapeGeometryCommand&
GisUpdateShapeGeometryCommand::operator=(GisUpdateShapeGeometryCommand&&) noexcept = default;
GisUpdateShapeGeometryCommand::~GisUpdateShapeGeometryCommand() = default;

QString GisUpdateShapeGeometryCommand::text() const
{
    return QStringLiteral("Update shape geometry");
}

bool GisUpdateShapeGeometryCommand::redo(GisLayerVector& layer)
{
    if (!m_newShape)
        return false;
    std::unique_ptr<Shapes::GisShape> replaced = layer.replaceShapeById(m_shapeId, m_newShape->clone());
    if (!replaced)
        return false;
    if (!m_oldShape)
        m_oldShape = std::move(replaced);
    return true;
}

bool GisUpdateShapeGeometryCommand::undo(GisLayerVector& layer)
{
    if (!m_oldShape)
        return false;
    return layer.replaceShapeById(m_shapeId, m_oldShape->clone()) != nullptr;
}

} // namespace Vantrel::Core::Layers::Commands
