#include "viewer3d/viewport/VulkanViewport.h"

namespace Vantrel3D {

// Until the window picks scene and model triangles, a click meets nothing and
// selects nothing, as a click into empty space does.
void VulkanViewport::selectAt(QPointF)
{
    clearSelection();
}

// Without a pickable point cloud, point inspection ends with the selection
// cleared.
void VulkanViewport::selectPointAt(QPointF)
{
    clearSelection();
}

} // namespace Vantrel3D
