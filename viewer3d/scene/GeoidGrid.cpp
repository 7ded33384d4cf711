#include "viewer3d/scene/GeoidGrid.h"

#include "viewer3d/scene/SceneGeoreferencing.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"

#include <stdexcept>

namespace Vantrel3D {

GeoidGrid::GeoidGrid(const QString& path)
    : provider(createElevationProvider())
{
    QString error;
    if (!provider->open(path, 1, &error))
        throw std::runtime_error(QStringLiteral("Cannot open geoid grid: %1").arg(error).toStdString());
    const auto metadata = provider->metadata();
    width = metadata.width;
    height = metadata.height;
    if (!metadata.hasWorldTransform || width < 2 || height < 2)
        throw std::runtime_error("Geoid grid must be georeferenced with at least 2 x 2 samples.");
    transform = createHorizontalTransform(metadata.projectionWkt);
    frame = rasterFrameFromWorldTransform(metadata.worldTransform);
    // Only to refuse a frame that cannot be inverted before any sample is asked.
    frame.pixel(frame.originX, frame.originY);
}

GeoidGrid::~GeoidGrid() = default;

} // namespace Vantrel3D
