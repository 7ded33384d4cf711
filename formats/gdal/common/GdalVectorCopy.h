#pragma once

#include "formats/gdal/common/GdalVectorDatasetEdits.h"
#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Common::Gdal {

// Copies the first layer of `sourcePath` (spatial reference, geometry type,
// fields, features) into a new dataset made with the named driver, leaving
// out deleted rows and replacing edited values and geometries on the way.
// Features without a geometry have no row: they are copied unchanged.
// Source and target must be different files; sidecars are not removed here.
// Throws std::runtime_error on failure.
VANTREL_FORMATS_EXPORT void copyVectorDataset(const QString& sourcePath, const QString& targetPath,
                                              const QString& driverName, const QString& layerName,
                                              const GdalVectorDatasetEdits& edits);

VANTREL_FORMATS_EXPORT void copyVectorDataset(const QString& sourcePath, const QString& targetPath,
                                              const QString& driverName, const QString& layerName);

} // namespace Vantrel::Formats::Common::Gdal
