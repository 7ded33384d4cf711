// The click tools' deferred work: the viewshed observer pick (measurement
// and profile points live with their tools).
#include "viewer3d/interop/Vantrel3DHost.h"

#include "viewer3d/geometry/SceneReference.h"

namespace Vantrel3D::Interop {

bool Host::clickStillCurrent(const std::shared_ptr<const SceneReference>& clickScene) const
{
    return clickScene && controller && clickScene == controller->reference();
}

void Host::captureObserver(QPointF, const std::shared_ptr<const SceneReference>& clickScene)
{
    if (!viewshed || !clickStillCurrent(clickScene))
        return;
}

} // namespace Vantrel3D::Interop
