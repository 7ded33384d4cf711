#pragma once

#include "formats/gdal/common/GdalVectorOpenResult.h"
#include "vantrel.formats_export.h"

#include <QString>

#include <functional>

namespace Vantrel::Formats::Common::Gdal {

// Reads the first layer of a vector dataset completely into memory.
// Workbooks and GTFS feeds are opened through their GDAL dataset paths; CSV
// files with geometry-column detection. `progress` (may be empty) receives
// 0, at most one value per 1000 features up to 95, and 100.
// Throws std::runtime_error naming `path` when GDAL opens nothing or the
// dataset has no layer.
VANTREL_FORMATS_EXPORT GdalVectorOpenResult readVectorDataset(const QString& path,
                                                              const std::function<void(int)>& progress);

} // namespace Vantrel::Formats::Common::Gdal
