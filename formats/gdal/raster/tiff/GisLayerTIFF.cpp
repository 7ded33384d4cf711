#include "formats/gdal/raster/tiff/GisLayerTIFF.h"

namespace Vantrel::Formats::Raster::Tiff {

GisLayerTIFF::GisLayerTIFF(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerTIFF::~GisLayerTIFF() = default;

} // namespace Vantrel::Formats::Raster::Tiff
