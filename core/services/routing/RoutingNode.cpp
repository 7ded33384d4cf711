#include "core/services/routing/RoutingNode.h"

namespace Vantrel::Core::Routing {

bool RoutingNode::isDepot() const
{
    const auto it = attributes.constFind(QStringLiteral("depot"));
    return it != attributes.constEnd() && it.value().toBool();
}

} // namespace Vantrel::Core::Routing
