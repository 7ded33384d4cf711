#include "core/layers/layers/GisDeleteShapeCommand.h"

#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/layers/GisShapeTransfer.h"

namespace Vantrel::Core::Layers::Commands {

GisDeleteShapeCommand::GisDeleteShapeCommand(int shapeId)
    : m_shapeId(shapeId)
{
}

GisDeleteShapeCommand::GisDeleteShapeCommand(GisDeleteShapeCommand&&) noexcept = default;
GisDeleteShapeCommand& GisDeleteShapeCommand::operator=(GisDeleteShapeCommand&&) noexcept = default;
GisDeleteShapeCommand::~GisDeleteShapeCommand() = default;

QString GisDeleteShapeCommand::text() const
{
    return QStringLiteral("Delete shape");
}

bool GisDeleteShapeCommand::redo(GisLayerVector& layer)
{
    return GisShapeTransfer::takeOut(layer, m_shapeId, m_shape, m_index);
}

bool GisDeleteShapeCommand::undo(GisLayerVector& layer)
{
    return GisShapeTransfer::putBack(layer, m_shape, m_index, m_shapeId);
}

} // namespace Vantrel::Core::Layers::Commands
