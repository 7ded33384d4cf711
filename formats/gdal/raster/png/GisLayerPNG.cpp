#include "formats/gdal/raster/png/GisLayerPNG.h"

namespace Vantrel::Formats::Raster::Png {

GisLayerPNG::GisLayerPNG(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerPNG::~GisLayerPNG() = default;

} // namespace Vantrel::Formats::Raster::Png
