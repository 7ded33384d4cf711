#include "core/layers/layers/GisAddShapeCommand.h"

#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/layers/GisShapeTransfer.h"

namespace Vantrel::Core::Layers::Commands {

GisAddShapeCommand::GisAddShapeCommand(std::unique_ptr<Shapes::GisShape> shape)
    : m_shape(std::move(shape))
{
}

GisAddShapeCommand::GisAddShapeCommand(GisAddShapeCommand&&) noexcept = default;
GisAddShapeCommand& GisAddShapeCommand::operator=(GisAddShapeCommand&&) noexcept = default;
GisAddShapeCommand::~GisAddShapeCommand() = default;

QString GisAddShapeCommand::text() const
{
    return QStringLiteral("Add shape");
}

bool GisAddShapeCommand::redo(GisLayerVector& layer)
{
    if (!m_shape)
        return false;
    if (m_index < 0)
        m_index = layer.count();
    return GisShapeTransfer::putBack(layer, m_shape, m_index, m_shapeId);
}

bool GisAddShapeCommand::undo(GisLayerVector& layer)
{
    return GisShapeTransfer::takeOut(layer, m_shapeId, m_shape, m_index);
}

} // namespace Vantrel::Core::Layers::Commands
