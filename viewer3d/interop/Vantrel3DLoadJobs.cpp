#include "viewer3d/interop/Vantrel3DLoadJobs.h"

#include "viewer3d/scene/LoadControl.h"

namespace Vantrel3D::Interop {

std::unique_ptr<LoadedScene> loadCancellableScene(const QString& folder, const SceneOptions& options,
                                                  QString& message, const std::atomic<bool>* cancel)
{
    LoadControl control;
    control.cancelled = [cancel] { return cancel->load(); };
    return loadPreparedScene(folder, options, message, control);
}

} // namespace Vantrel3D::Interop
