#include "ai/runtime/AiModelRegistryEntry.h"

namespace Vantrel::AI {

QString AiModelRegistryEntry::artifactFileName() const
{
    return id + QLatin1Char('-') + version + QStringLiteral(".vrmodel");
}

} // namespace Vantrel::AI
