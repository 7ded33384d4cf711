#pragma once

#include "vantrel.formats_export.h"

#include <QString>
#include <QStringList>

// What GDAL makes of a file as a raster before any layer opens it, for a
// caller that cannot tell the format by the file's suffix. Quiet: GDAL's
// words go to the log, never to the console.
namespace Vantrel::Formats::Common::Gdal::RasterFileProbe {

// The short name of the raster driver that recognises `path` by its content
// ("GTiff" for a ".cog"), or empty: no raster driver claims it, the dataset
// guard refuses the path, or a driver that also reads vectors finds no band.
VANTREL_FORMATS_EXPORT QString rasterDriver(const QString& path);

// GDAL's names ("/vsizip/<archive>/<member>") of the files in the zip
// archive `path`, in the archive's order, leaving out folders and the
// resource forks of macOS archivers; empty when it is no zip GDAL reads.
VANTREL_FORMATS_EXPORT QStringList zipMembers(const QString& path);

} // namespace Vantrel::Formats::Common::Gdal::RasterFileProbe
