// Edit-mode hooks and the undo history of GisLayerVector.
#include "core/layers/layers/GisLayerVector.h"

#include "core/layers/layers/GisAddShapeCommand.h"
#include "core/layers/layers/GisDeleteShapeCommand.h"
#include "core/layers/layers/GisEditCommand.h"
#include "core/layers/layers/GisUpdateShapeAttributesCommand.h"
#include "core/layers/layers/GisUpdateShapeGeometryCommand.h"

namespace Vantrel::Core::Layers {

using Commands::GisEditCommand;

namespace {

// Moves the top command of `from` through `apply`; on success it lands on
// `to`, on failure it goes back where it was.
template <typename Apply>
bool moveTop(std::vector<std::unique_ptr<GisEditCommand>>& from, std::vector<std::unique_ptr<GisEditCommand>>& to,
             Apply apply)
{
    std::unique_ptr<GisEditCommand> command = std::move(from.back());
    from.pop_back();
    if (!apply(*command)) {
        from.push_back(std::move(command));
        return false;
    }
    to.push_back(std::move(command));
    return true;
}

} // namespace

bool GisLayerVector::beginEditCore()
{
    clearEditHistory();
    return true;
}

bool GisLayerVector::commitEditCore()
{
    clearEditHistory();
    return true;
}

bool GisLayerVector::rollbackEditCore()
{
    while (isEditing() && !m_undoStack.empty()) {
        if (!undoEdit())
            return false;
    }
    clearEditHistory();
    return true;
}

void GisLayerVector::clearEditHistory()
{
    m_undoStack.clear();
    m_redoStack.clear();
    clearContentDirty();
}

void GisLayerVector::refreshEditDirtyState()
{
    if (!isEditing())
        return;
    if (m_undoStack.empty())
        clearContentDirty();
    else
        markContentDirty();
}

bool GisLayerVector::executeEditCommand(std::unique_ptr<GisEditCommand> command)
{
    if (!isEditing() || !command || !command->redo(*this))
        return false;
    m_undoStack.push_back(std::move(command));
    m_redoStack.clear();
    refreshEditDirtyState();
    return true;
}

bool GisLayerVector::undoEdit()
{
    if (!isEditing() || m_undoStack.empty())
        return false;
    if (!moveTop(m_undoStack, m_redoStack, [this](GisEditCommand& c) { return c.undo(*this); }))
        return false;
    refreshEditDirtyState();
    return true;
}

bool GisLayerVector::redoEdit()
{
    if (!isEditing() || m_redoStack.empty())
        return false;
    if (!moveTop(m_redoStack, m_undoStack, [this](GisEditCommand& c) { return c.redo(*this); }))
        return false;
    refreshEditDirtyState();
    return true;
}

bool GisLayerVector::canUndoEdit() const
{
    return isEditing() && !m_undoStack.empty();
}

bool GisLayerVector::canRedoEdit() const
{
    return isEditing() && !m_redoStack.empty();
}

bool GisLayerVector::addShapeEdit(std::unique_ptr<Shapes::GisShape> shape)
{
    return executeEditCommand(std::make_unique<Commands::GisAddShapeCommand>(std::move(shape)));
}

bool GisLayerVector::addShapeEdit(std::unique_ptr<Shapes::GisShape> shape, const QHash<QString, QVariant>& attributes)
{
    if (shape)
        shape->attributes() = attributes;
    return addShapeEdit(std::move(shape));
}

bool GisLayerVector::deleteShapeEdit(int shapeId)
{
    return executeEditCommand(std::make_unique<Commands::GisDeleteShapeCommand>(shapeId));
}

bool GisLayerVector::setShapeAttributesEdit(int shapeId, const QHash<QString, QVariant>& attributes)
{
    return executeEditCommand(std::make_unique<Commands::GisUpdateShapeAttributesCommand>(shapeId, attributes));
}

bool GisLayerVector::setShapeGeometryEdit(int shapeId, std::unique_ptr<Shapes::GisShape> shape)
{
    return executeEditCommand(std::make_unique<Commands::GisUpdateShapeGeometryCommand>(shapeId, std::move(shape)));
}

} // namespace Vantrel::Core::Layers
