// The runtime window's queries and settings: forwarded to the renderer, or
// answered from the options while there is none.

#include "globe/renderer/RuntimeWindow.h"

#include "globe/renderer/VulkanRuntimeRenderer.h"

namespace Vantrel3D::GlobeRuntime {

RuntimeRenderer::GroundPick RuntimeWindow::groundAt(QPointF position) const
{
    if (renderer != nullptr) {
        return renderer->groundAt(position);
    }
    RuntimeRenderer::GroundPick miss;
    miss.status = RuntimeRenderer::GroundPick::Unavailable;
    return miss;
}

RuntimeRenderer::Pick RuntimeWindow::identifyAt(QPointF position) const
{
    return renderer != nullptr ? renderer->identify(position) : RuntimeRenderer::Pick{};
}

std::optional<Vec3> RuntimeWindow::modelAt(QPointF position) const
{
    return renderer != nullptr ? renderer->modelAt(position) : std::nullopt;
}

bool RuntimeWindow::elevationAt(Vec3 point, double& heightMetres) const
{
    return renderer != nullptr && renderer->elevationAt(point, heightMetres);
}

std::optional<double> RuntimeWindow::displayedGroundHeightAt(Vec3 point) const
{
    if (!terrainEnabled()) {
        return 0.0;
    }
    return renderer != nullptr ? renderer->displayedGroundHeightAt(point) : std::nullopt;
}


bool RuntimeWindow::atmosphereEnabled() const
{
    return renderer != nullptr ? renderer->atmosphereEnabled() : options.atmosphereEnabled;
}

bool RuntimeWindow::spaceBackgroundEnabled() const
{
    return renderer != nullptr ? renderer->spaceBackgroundEnabled() : options.spaceBackgroundEnabled;
}

bool RuntimeWindow::sunlightEnabled() const
{
    return renderer != nullptr ? renderer->sunlightEnabled() : options.sunlightEnabled;
}

bool RuntimeWindow::terrainEnabled() const
{
    return renderer != nullptr ? renderer->terrainEnabled() : options.terrainEnabled;
}

float RuntimeWindow::terrainExaggeration() const
{
    return renderer != nullptr ? renderer->terrainExaggeration() : options.terrainExaggeration;
}

bool RuntimeWindow::terrainLerc() const
{
    return renderer != nullptr ? renderer->terrainLerc() : options.terrainLerc;
}

int RuntimeWindow::terrainMaxZoom() const
{
    return renderer != nullptr ? renderer->terrainMaxZoom() : options.terrainMaxZoom;
}

QString RuntimeWindow::terrainUrl() const
{
    return renderer != nullptr ? renderer->terrainUrl() : options.terrainUrl;
}

int RuntimeWindow::tileSource() const
{
    return renderer != nullptr ? renderer->tileSource() : options.basemap;
}

void RuntimeWindow::configureTerrain(const QString& url, int maxZoom, float exaggeration, bool lerc)
{
    options.terrainUrl = url;
    options.terrainMaxZoom = maxZoom;
    options.terrainExaggeration = exaggeration;
    options.terrainLerc = lerc;
    if (renderer != nullptr) {
        renderer->configureTerrain(url, maxZoom, exaggeration, lerc, false);
    }
}

void RuntimeWindow::setSunlight(bool enabled)
{
    options.sunlightEnabled = enabled;
    if (renderer != nullptr) {
        renderer->setSunlight(enabled);
    }
}

void RuntimeWindow::setVectorVisibility(bool firstRange, bool secondRange)
{
    options.vectorFirstRangeVisible = firstRange;
    options.vectorSecondRangeVisible = secondRange;
    if (renderer != nullptr) {
        renderer->setVectorVisibility(firstRange, secondRange);
    }
}

void RuntimeWindow::setDemStyle(bool enabled, float minimum, float maximum)
{
    options.demStyleEnabled = enabled;
    options.demStyleMin = minimum;
    options.demStyleMax = maximum;
    if (renderer != nullptr) {
        renderer->setDemStyle(enabled, minimum, maximum);
    }
}

void RuntimeWindow::setTileSource(int index, bool network)
{
    if (index < -1 || index >= tileSourceCount) {
        return;
    }
    options.basemap = index;
    if (renderer != nullptr) {
        renderer->setTileSource(index, network);
    }
}

void RuntimeWindow::setDemOverlay(TileReader reader, std::optional<std::pair<double, double>> heightRange)
{
    options.demOverlay = reader;
    options.demHeightRange = heightRange;
    if (renderer != nullptr) {
        renderer->setDemOverlay(std::move(reader), heightRange);
    }
}

void RuntimeWindow::setRasterOverlay(TileReader reader)
{
    options.rasterOverlay = reader;
    if (renderer != nullptr) {
        renderer->setRasterOverlay(std::move(reader));
    }
}

void RuntimeWindow::toggleAtmosphere()
{
    options.atmosphereEnabled = !atmosphereEnabled();
    if (renderer != nullptr) {
        renderer->toggleAtmosphere();
    }
}

void RuntimeWindow::toggleSpaceBackground()
{
    options.spaceBackgroundEnabled = !spaceBackgroundEnabled();
    if (renderer != nullptr) {
        renderer->toggleSpaceBackground();
    }
}

void RuntimeWindow::toggleTerrain()
{
    options.terrainEnabled = !terrainEnabled();
    if (renderer != nullptr) {
        renderer->toggleTerrain();
    }
}

std::optional<std::pair<double, double>> RuntimeWindow::rasterTerrainHeightRange() const
{
    if (!terrainEnabled()) {
        return std::pair<double, double>{0.0, 0.0};
    }
    if (renderer == nullptr) {
        return std::nullopt;
    }
    return renderer->rasterTerrainHeightRange();
}

std::optional<std::pair<double, double>> RuntimeWindow::residentRasterTerrainHeightRange(bool withMargin) const
{
    if (!terrainEnabled()) {
        return std::pair<double, double>{0.0, 0.0};
    }
    if (renderer == nullptr) {
        return std::nullopt;
    }
    return renderer->residentRasterTerrainHeightRange(withMargin);
}


bool RuntimeWindow::sceneUploadPending() const
{
    return renderer != nullptr ? renderer->sceneUploadPending() : true;
}

bool RuntimeWindow::vectorUploadPending() const
{
    return renderer != nullptr ? renderer->vectorUploadPending() : true;
}

bool RuntimeWindow::localElevationPending() const
{
    return renderer != nullptr ? renderer->localElevationPending() : false;
}

bool RuntimeWindow::localImageryPending() const
{
    return renderer != nullptr ? renderer->localImageryPending() : false;
}

std::uint64_t RuntimeWindow::elevationRevision() const
{
    return renderer != nullptr ? renderer->elevationRevision() : 0;
}

std::uint64_t RuntimeWindow::frameCount() const
{
    return renderer != nullptr ? renderer->frameCount() : 0;
}

std::uint64_t RuntimeWindow::resourceGeneration() const
{
    return renderer != nullptr ? renderer->resourceGeneration() : 0;
}

std::uint64_t RuntimeWindow::sceneAllocatedBytes() const
{
    return renderer != nullptr ? renderer->sceneAllocatedBytes() : 0;
}

std::uint64_t RuntimeWindow::scenePeakBytes() const
{
    return renderer != nullptr ? renderer->scenePeakBytes() : 0;
}

std::uint64_t RuntimeWindow::sceneReusedBuffers() const
{
    return renderer != nullptr ? renderer->sceneReusedBuffers() : 0;
}

std::uint64_t RuntimeWindow::sceneTextureUploadPeak() const
{
    return renderer != nullptr ? renderer->sceneTextureUploadPeak() : 0;
}

std::uint64_t RuntimeWindow::sceneUploadPeak() const
{
    return renderer != nullptr ? renderer->sceneUploadPeak() : 0;
}

std::uint64_t RuntimeWindow::sceneUploadedVertices() const
{
    return renderer != nullptr ? renderer->sceneUploadedVertices() : 0;
}

std::uint64_t RuntimeWindow::vectorAllocatedBytes() const
{
    return renderer != nullptr ? renderer->vectorAllocatedBytes() : 0;
}

std::uint64_t RuntimeWindow::vectorCacheHits() const
{
    return renderer != nullptr ? renderer->vectorCacheHits() : 0;
}

std::uint64_t RuntimeWindow::vectorChunksDrawn() const
{
    return renderer != nullptr ? renderer->vectorChunksDrawn() : 0;
}

std::uint64_t RuntimeWindow::vectorChunksTotal() const
{
    return renderer != nullptr ? renderer->vectorChunksTotal() : 0;
}

std::uint64_t RuntimeWindow::vectorCpuBytes() const
{
    return renderer != nullptr ? renderer->vectorCpuBytes() : 0;
}

std::uint64_t RuntimeWindow::vectorCpuPeakBytes() const
{
    return renderer != nullptr ? renderer->vectorCpuPeakBytes() : 0;
}

std::uint64_t RuntimeWindow::vectorCpuReusedVertices() const
{
    return renderer != nullptr ? renderer->vectorCpuReusedVertices() : 0;
}

std::uint64_t RuntimeWindow::vectorDrapedVertices() const
{
    return renderer != nullptr ? renderer->vectorDrapedVertices() : 0;
}

std::uint64_t RuntimeWindow::vectorEvictions() const
{
    return renderer != nullptr ? renderer->vectorEvictions() : 0;
}

std::uint64_t RuntimeWindow::vectorGpuUploadPeak() const
{
    return renderer != nullptr ? renderer->vectorGpuUploadPeak() : 0;
}

std::uint64_t RuntimeWindow::vectorPeakAllocatedBytes() const
{
    return renderer != nullptr ? renderer->vectorPeakAllocatedBytes() : 0;
}

std::uint64_t RuntimeWindow::vectorResidentBytes() const
{
    return renderer != nullptr ? renderer->vectorResidentBytes() : 0;
}

std::uint64_t RuntimeWindow::vectorReusedBuffers() const
{
    return renderer != nullptr ? renderer->vectorReusedBuffers() : 0;
}

std::uint64_t RuntimeWindow::vectorTerrainCertificateReuses() const
{
    return renderer != nullptr ? renderer->vectorTerrainCertificateReuses() : 0;
}

std::uint64_t RuntimeWindow::vectorUploadPeakVertices() const
{
    return renderer != nullptr ? renderer->vectorUploadPeakVertices() : 0;
}

std::uint64_t RuntimeWindow::vectorUploadedVertices() const
{
    return renderer != nullptr ? renderer->vectorUploadedVertices() : 0;
}

unsigned RuntimeWindow::localElevationCompleted() const
{
    return renderer != nullptr ? renderer->localElevationCompleted() : 0;
}

unsigned RuntimeWindow::localTilesCompleted() const
{
    return renderer != nullptr ? renderer->localTilesCompleted() : 0;
}

unsigned RuntimeWindow::sceneVerticesDrawn() const
{
    return renderer != nullptr ? renderer->sceneVerticesDrawn() : 0;
}

unsigned RuntimeWindow::terrainVerticesDrawn() const
{
    return renderer != nullptr ? renderer->terrainVerticesDrawn() : 0;
}

unsigned RuntimeWindow::vectorVerticesDrawn() const
{
    return renderer != nullptr ? renderer->vectorVerticesDrawn() : 0;
}

QString RuntimeWindow::elevationError() const
{
    return renderer != nullptr ? renderer->elevationError() : QString();
}

QString RuntimeWindow::frameError() const
{
    if (surfaceWatch.lost())
        return surfaceWatch.error();
    // Not an operation of the renderer interface, whose slots hosts rely on.
    const auto* vulkan = dynamic_cast<const VulkanRuntimeRenderer*>(renderer);
    return vulkan != nullptr ? vulkan->lastFrameError() : QString();
}

QString RuntimeWindow::localElevationError() const
{
    return renderer != nullptr ? renderer->localElevationError() : QString();
}

QString RuntimeWindow::localImageryError() const
{
    return renderer != nullptr ? renderer->localImageryError() : QString();
}

QString RuntimeWindow::sceneError() const
{
    return renderer != nullptr ? renderer->sceneError() : QString();
}

QString RuntimeWindow::terrainMeshError() const
{
    return renderer != nullptr ? renderer->terrainMeshError() : QString();
}

QString RuntimeWindow::tileSourceError() const
{
    return renderer != nullptr ? renderer->tileSourceError() : QString();
}

QString RuntimeWindow::vectorBudgetStatus() const
{
    return renderer != nullptr ? renderer->vectorBudgetStatus() : QString();
}

QString RuntimeWindow::vectorPreparationStatus() const
{
    return renderer != nullptr ? renderer->vectorPreparationStatus() : QString();
}

FrameIntervalStats::Snapshot RuntimeWindow::frameIntervals() const
{
    return renderer != nullptr ? renderer->frameIntervals() : FrameIntervalStats::Snapshot{};
}

RuntimeRenderer::FrameProfile RuntimeWindow::frameProfile() const
{
    return renderer != nullptr ? renderer->frameProfile() : RuntimeRenderer::FrameProfile{};
}

void RuntimeWindow::resetFrameIntervals()
{
    if (renderer != nullptr) {
        renderer->resetFrameIntervals();
    }
}

} // namespace Vantrel3D::GlobeRuntime
