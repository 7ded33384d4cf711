#include "core/layers/layers/GisLayerRaster.h"

namespace Vantrel::Core::Layers {

GisLayerRaster::GisLayerRaster() = default;

GisLayerRaster::~GisLayerRaster() = default;

Shapes::GisExtent GisLayerRaster::extent() const
{
    return m_rasterExtent;
}

void GisLayerRaster::setRasterSize(int width, int height)
{
    m_width = width < 1 ? 0 : width;
    m_height = height < 1 ? 0 : height;
    m_rasterExtent = calculateExtent();
}

void GisLayerRaster::setWorldTransform(const Defs::GisRasterWorldTransform& transform)
{
    m_worldTransform = transform;
    m_rasterExtent = calculateExtent();
}

void GisLayerRaster::setRasterExtent(const Shapes::GisExtent& extent)
{
    m_rasterExtent = extent;
}

Shapes::GisExtent GisLayerRaster::calculateExtent() const
{
    if (m_width < 1 || m_height < 1)
        return Shapes::GisExtent();
    const Defs::GisRasterWorldTransform& t = m_worldTransform;
    // Outer corners of the grid, half a pixel beyond the outermost centres.
    const double right = m_width - 0.5;
    const double bottom = m_height - 0.5;
    const double corners[4][2] = {{-0.5, -0.5}, {right, -0.5}, {-0.5, bottom}, {right, bottom}};
    Shapes::GisExtent result;
    for (const auto& corner : corners) {
        const double c = corner[0];
        const double r = corner[1];
        const double x = t.upperLeftCenterX + c * t.pixelSizeX + r * t.rotationY;
        const double y = t.upperLeftCenterY + c * t.rotationX + r * t.pixelSizeY;
        // The corner itself, not a point shape's padded box: the grid edge is exact.
        result = result.expand(Shapes::GisExtent(x, y, x, y));
    }
    return result;
}

} // namespace Vantrel::Core::Layers
