#pragma once

#include "analysis/backends/OgrHandles.h"
#include "vantrel.analysis_export.h"

#include <QByteArray>

namespace Vantrel::Analysis::Raster {

// The projection text of a dataset, empty when it has none.
QByteArray projectionOf(GDALDataset& dataset);

// Band `band` of `source` warped bilinearly onto the grid of `reference`, as a one-band
// 64-bit float MEM raster. std::runtime_error with GDAL detail on failure.
VANTREL_ANALYSIS_EXPORT Ogr::DatasetPtr alignToGrid(GDALDataset& reference, GDALDataset& source, int band);

} // namespace Vantrel::Analysis::Raster
