#include "formats/gdal/raster/bmp/GisLayerBMP.h"

namespace Vantrel::Formats::Raster::Bmp {

GisLayerBMP::GisLayerBMP(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerBMP::~GisLayerBMP() = default;

} // namespace Vantrel::Formats::Raster::Bmp
