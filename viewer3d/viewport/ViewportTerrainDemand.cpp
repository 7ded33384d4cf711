#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/scene/TerrainCpuBytes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <initializer_list>

namespace Vantrel3D {

namespace {

struct TerrainDemandPauseToken {
    QPointer<VulkanViewport> viewport;
};

// The resume runs on the GUI thread, where the window is destroyed too, so
// the guarded pointer is tested there and never on the releasing thread.
void releaseTerrainDemandPause(TerrainDemandPauseToken* token)
{
    QPointer<VulkanViewport> viewport = std::move(token->viewport);
    delete token;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [viewport] {
            if (!viewport || viewport->terrainDemandPauses == 0)
                return;
            if (--viewport->terrainDemandPauses == 0) {
                viewport->tickTerrainDemand();
                viewport->requestUpdate();
            }
        },
        Qt::QueuedConnection);
}

bool layerShown(const LayerAppearance& layer)
{
    return layer.visible && layer.opacity > 0.0f;
}

} // namespace

std::shared_ptr<void> VulkanViewport::holdTerrainDemand()
{
    ++terrainDemandPauses;
    terrainDemand.reset();
    return std::shared_ptr<TerrainDemandPauseToken>(new TerrainDemandPauseToken{QPointer<VulkanViewport>(this)},
                                                    releaseTerrainDemandPause);
}

bool VulkanViewport::terrainDemandPaused() const
{
    return terrainDemandPauses > 0;
}

TerrainDemandView VulkanViewport::terrainDemandView() const
{
    TerrainDemandView view;
    view.viewProjection = viewProjection();
    view.viewportSize = swapChainImageSize();
    view.fallbackRanges = streaming.compactFallback;
    view.heightScale = display.heightScale;
    view.lodThreshold = display.levelOfDetail ? display.lodThreshold : 0.0f;
    view.roadsShown = layerShown(display.layers[std::size_t(DisplayLayer::Roads)]);
    view.buildingsShown = layerShown(display.layers[std::size_t(DisplayLayer::Buildings)]);
    return view;
}

void VulkanViewport::tickTerrainDemand()
{
    const TerrainMesh& mesh = scene.mesh;
    if (terrainDemandPauses > 0 || !isExposed() || mesh.revision == 0 || mesh.lodNodes.empty()) {
        terrainDemand.reset();
        return;
    }
    try {
        const std::uint64_t geometry = terrainGeometryCpuBytes(mesh);
        const std::uint64_t g = memory.cpuGeometryLimit > geometry ? memory.cpuGeometryLimit - geometry : 0;
        std::uint64_t b = mesh.cpuBudgetBytes;
        for (const std::uint64_t used : {terrainCpuBytes(mesh), imageryCpuReservationBytes(),
                                         memory.texturePreparationBytes, detailCpuBytes()}) {
            if (used > b) {
                b = 0;
                break;
            }
            b -= used;
        }

        const TerrainDemandView view = terrainDemandView();
        if (view.viewportSize.isEmpty())
            return;

        terrainDemand.source = mesh.demandSource;
        const std::uint64_t readyBefore = terrainDemand.readyCounter;
        terrainDemand.tick(mesh, scene.revision, view, std::min(b, g));
        if (terrainDemand.readyCounter != readyBefore)
            requestUpdate();
    } catch (const std::exception& error) {
        terrainDemand.reset();
        terrainDemand.failureMessage = QString::fromUtf8(error.what());
    } catch (...) {
        // A source's hooks are the host's code; nothing may reach the loop.
        terrainDemand.reset();
        terrainDemand.failureMessage = QStringLiteral("Unexpected terrain source failure.");
    }
}

} // namespace Vantrel3D
