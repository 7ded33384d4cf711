// The measurement and profile clicks' deferred work.
#include "viewer3d/interop/Vantrel3DHost.h"

#include "viewer3d/geometry/SceneReference.h"

namespace Vantrel3D::Interop {

bool Host::clickStillCurrent(const std::shared_ptr<const SceneReference>& clickScene) const
{
    return clickScene && controller && clickScene == controller->reference();
}

void Host::addMeasurementPoint(QPointF, const std::shared_ptr<const SceneReference>& clickScene)
{
    if (!measurementCapture || !clickStillCurrent(clickScene))
        return;
}

void Host::addProfilePoint(QPointF, const std::shared_ptr<const SceneReference>& clickScene)
{
    if (!profileCapture || !clickStillCurrent(clickScene))
        return;
}

void Host::advanceProfile()
{
}

} // namespace Vantrel3D::Interop
