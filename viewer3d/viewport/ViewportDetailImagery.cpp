#include "viewer3d/viewport/VulkanViewport.h"

namespace Vantrel3D {

void VulkanViewport::clearDetailImagery()
{
    imagery.detailImage = QImage();
    imagery.detailOutputSize = QSize();
    imagery.detailTiles.clear();
    imagery.detailComplete = true;
    imagery.detailSourceRect = QRect();
    ++imagery.detailRevision;
    imagery.statusMessage.clear();
    requestUpdate();
}

} // namespace Vantrel3D
