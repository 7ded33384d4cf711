#include "formats/gdal/raster/dem/GisLayerDted.h"

namespace Vantrel::Formats::Raster::Dem {

GisLayerDted::GisLayerDted(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerDted::~GisLayerDted() = default;

} // namespace Vantrel::Formats::Raster::Dem
