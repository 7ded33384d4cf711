// Analysis lines, the measurement line and the selected point's marker as
// screen-space quads of constant pixel width over the scene.
#include "viewer3d/viewport/TerrainRenderer.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QVulkanDeviceFunctions>

namespace Vantrel3D {

void TerrainRenderer::drawScreenPolyline(VkCommandBuffer commands, const float* points, std::uint32_t count,
                                         bool closed, std::uint64_t& counter, bool markers)
{
    VulkanViewport& window = *viewport;
    if (pipelines.measurement == VK_NULL_HANDLE || count == 0 || !window.diagnostics.renderError.isEmpty())
        return;
    const QSize size = window.swapChainImageSize();
    ScreenPolylineView view;
    view.viewProjection = window.viewProjection();
    view.heightScale = window.display.heightScale;
    view.width = static_cast<float>(size.width());
    view.height = static_cast<float>(size.height());
    view.devicePixelRatio = static_cast<float>(window.devicePixelRatio());

    deviceFunctions->vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines.measurement);
    const VkViewport area{0.0f, 0.0f, view.width, view.height, 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())}};
    deviceFunctions->vkCmdSetViewport(commands, 0, 1, &area);
    deviceFunctions->vkCmdSetScissor(commands, 0, 1, &scissor);
    for (const OverlayPushBlock& block : screenPolylinePushes(points, count, closed, markers, view)) {
        deviceFunctions->vkCmdPushConstants(commands, pipelines.pipelineLayout,
                                            VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                            sizeof(block), &block);
        deviceFunctions->vkCmdDraw(commands, 6, 1, 0, 0);
        ++counter;
    }
}

void TerrainRenderer::drawLineOverlays(VkCommandBuffer commands)
{
    ViewportOverlays& overlays = viewport->overlays;
    overlays.analysisLineDraws = 0;
    for (const OverlayLine& line : overlays.analysisLines)
        drawScreenPolyline(commands, line.points.data(), line.count, line.closed, overlays.analysisLineDraws, true);

    overlays.measurementLineDraws = 0;
    const OverlayLine& measurement = overlays.measurementLine;
    drawScreenPolyline(commands, measurement.points.data(), measurement.count, measurement.closed,
                       overlays.measurementLineDraws, true);

    overlays.selectedPointDraws = 0;
    if (const std::optional<Vec3f>& point = viewport->selection.pointPosition) {
        const std::array<float, 3> position{point->x, point->y, point->z};
        drawScreenPolyline(commands, position.data(), 1, false, overlays.selectedPointDraws, true);
    }
}

} // namespace Vantrel3D
