#include "core/layers/layers/GisEditCommand.h"

namespace Vantrel::Core::Layers::Commands {

GisEditCommand::~GisEditCommand() = default;

QString GisEditCommand::text() const
{
    return {};
}

} // namespace Vantrel::Core::Layers::Commands
