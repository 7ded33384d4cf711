#include "formats/gdal/raster/dem/GisLayerArcInfoAsciiGrid.h"

namespace Vantrel::Formats::Raster::Dem {

GisLayerArcInfoAsciiGrid::GisLayerArcInfoAsciiGrid(const QString& path)
    : GisLayerGdalRaster(path)
{
}

GisLayerArcInfoAsciiGrid::~GisLayerArcInfoAsciiGrid() = default;

} // namespace Vantrel::Formats::Raster::Dem
