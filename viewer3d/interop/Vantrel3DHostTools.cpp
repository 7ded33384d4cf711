// What the click tools of a handle share (the measurement and profile
// tools live in their own files, the observer pick in the viewshed state).
#include "viewer3d/interop/Vantrel3DHost.h"

#include "viewer3d/geometry/SceneReference.h"

namespace Vantrel3D::Interop {

bool Host::clickStillCurrent(const std::shared_ptr<const SceneReference>& clickScene) const
{
    return clickScene && controller && clickScene == controller->reference();
}

} // namespace Vantrel3D::Interop
