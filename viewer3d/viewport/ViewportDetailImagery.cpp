#include "viewer3d/viewport/VulkanViewport.h"

#include <utility>
#include <vector>

namespace Vantrel3D {

void VulkanViewport::clearDetailImagery()
{
    imagery.detailComplete = true;
    imagery.detailOutputSize = QSize();
    imagery.detailImage = QImage();
    // Swapped out so that the images and digests are freed now.
    std::vector<ImageryGpuTile>().swap(imagery.detailTiles);
    imagery.detailSourceRect = QRect();
    ++imagery.detailRevision;
    imagery.statusMessage.clear();
    imagery.errorText.clear();
    requestUpdate();
}

} // namespace Vantrel3D
