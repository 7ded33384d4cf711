#include "core/layers/layers/GisUpdateShapeAttributesCommand.h"

#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Core::Layers::Commands {

GisUpdateShapeAttributesCommand::GisUpdateShapeAttributesCommand(int shapeId, QHash<QString, QVariant> attributes)
    : m_shapeId(shapeId)
    , m_newAttributes(std::move(attributes))
{
}

GisUpdateShapeAttributesCommand::GisUpdateShapeAttributesCommand(const GisUpdateShapeAttributesCommand&) = default;
GisUpdateShapeAttributesCommand::GisUpdateShapeAttributesCommand(GisUpdateShapeAttributesCommand&&) noexcept =
    default;
GisUpdateShapeAttributesCommand&
GisUpdateShapeAttributesCommand::operator=(const GisUpdateShapeAttributesCommand&) = default;
GisUpdateShapeAttributesCommand&
GisUpdateShapeAttributesCommand::operator=(GisUpdateShapeAttributesCommand&&) noexcept = default;
GisUpdateShapeAttributesCommand::~GisUpdateShapeAttributesCommand() = default;

QString GisUpdateShapeAttributesCommand::text() const
{
    return QStringLiteral("Update shape attributes");
}

bool GisUpdateShapeAttributesCommand::redo(GisLayerVector& layer)
{
    const Shapes::GisShape* shape = layer.getShape(m_shapeId);
    if (!shape)
        return false;
    if (!m_hasOldAttributes) {
        m_oldAttributes = shape->attributes();
        m_hasOldAttributes = true;
    }
    return layer.setShapeAttributesById(m_shapeId, m_newAttributes);
}

bool GisUpdateShapeAttributesCommand::undo(GisLayerVector& layer)
{
    return m_hasOldAttributes && layer.setShapeAttributesById(m_shapeId, m_oldAttributes);
}

} // namespace Vantrel::Core::Layers::Commands
