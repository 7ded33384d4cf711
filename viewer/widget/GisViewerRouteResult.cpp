#include "viewer/widget/GisViewerRouteResult.h"

namespace Vantrel::Viewer {

bool GisViewerRouteResult::succeeded() const
{
    return message.isEmpty() && route.found && !route.nodePath.isEmpty();
}

} // namespace Vantrel::Viewer
