#pragma once

#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Layers {
class GisLayerVector;
}

namespace Vantrel::Core::Layers::Commands {

// One undoable change of a vector layer. redo() also performs the first
// execution; both directions give false, leaving the layer as it was, when
// they cannot act. Other libraries derive their own commands, so the order
// of the virtual functions is part of the interface.
class VANTREL_CORE_EXPORT GisEditCommand {
public:
    GisEditCommand() = default;
    GisEditCommand(const GisEditCommand&) = default;
    GisEditCommand& operator=(const GisEditCommand&) = default;

    virtual ~GisEditCommand();
    virtual QString text() const;
    virtual bool redo(GisLayerVector& layer) = 0;
    virtual bool undo(GisLayerVector& layer) = 0;
};

} // namespace Vantrel::Core::Layers::Commands
