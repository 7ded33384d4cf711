#include "formats/gdal/raster/dem/GisLayerUsgsDem.h"

namespace Vantrel::Formats::Raster::Dem {

GisLayerUsgsDem::GisLayerUsgsDem(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerUsgsDem::~GisLayerUsgsDem() = default;

} // namespace Vantrel::Formats::Raster::Dem
