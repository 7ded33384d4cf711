#include "formats/gdal/raster/dem/GisLayerSrtmHgt.h"

namespace Vantrel::Formats::Raster::Dem {

GisLayerSrtmHgt::GisLayerSrtmHgt(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerSrtmHgt::~GisLayerSrtmHgt() = default;

} // namespace Vantrel::Formats::Raster::Dem
