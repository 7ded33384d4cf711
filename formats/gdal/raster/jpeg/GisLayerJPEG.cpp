#include "formats/gdal/raster/jpeg/GisLayerJPEG.h"

namespace Vantrel::Formats::Raster::Jpeg {

GisLayerJPEG::GisLayerJPEG(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerJPEG::~GisLayerJPEG() = default;

} // namespace Vantrel::Formats::Raster::Jpeg
