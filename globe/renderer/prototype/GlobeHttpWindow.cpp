// Construction, the renderer and the queries of the prototype window.

#include "globe/renderer/prototype/GlobeHttpWindow.h"

#include "globe/renderer/prototype/GlobeHttpRenderer.h"

GlobeHttpWindow::GlobeHttpWindow(const GlobeOptions& options)
    : options(options)
{
}

QVulkanWindowRenderer* GlobeHttpWindow::createRenderer()
{
    renderer = new GlobeHttpRenderer(this, options);
    return renderer;
}

void GlobeHttpWindow::requestClose()
{
    if (closeHandler)
        closeHandler();
    else
        close();
}

SurfaceCamera GlobeHttpWindow::camera() const
{
    return renderer ? renderer->camera() : options.initialCamera;
}

void GlobeHttpWindow::setCamera(const SurfaceCamera& camera)
{
    options.initialCamera = camera;
    if (renderer)
        renderer->setCamera(camera);
}

void GlobeHttpWindow::setVectorVisibility(bool first, bool second)
{
    options.vectorFirstRangeVisible = first;
    options.vectorSecondRangeVisible = second;
    if (renderer)
        renderer->setVectorVisibility(first, second);
}

std::uint64_t GlobeHttpWindow::frameCount() const
{
    return renderer ? renderer->frameCount() : 0;
}

std::uint32_t GlobeHttpWindow::localElevationCompleted() const
{
    return renderer ? renderer->localElevationCompleted() : 0;
}

QString GlobeHttpWindow::localElevationError() const
{
    return renderer ? renderer->localElevationError() : QString();
}

bool GlobeHttpWindow::localElevationPending() const
{
    return renderer && renderer->localElevationPending();
}

QString GlobeHttpWindow::localImageryError() const
{
    return renderer ? renderer->localImageryError() : QString();
}

bool GlobeHttpWindow::localImageryPending() const
{
    return renderer && renderer->localImageryPending();
}

std::uint32_t GlobeHttpWindow::localTilesCompleted() const
{
    return renderer ? renderer->localTilesCompleted() : 0;
}

QString GlobeHttpWindow::terrainMeshError() const
{
    return renderer ? renderer->terrainMeshError() : QString();
}

std::uint32_t GlobeHttpWindow::terrainVerticesDrawn() const
{
    return renderer ? renderer->terrainVerticesDrawn() : 0;
}

std::uint32_t GlobeHttpWindow::vectorVerticesDrawn() const
{
    return renderer ? renderer->vectorVerticesDrawn() : 0;
}
