#pragma once

#include "vantrel.formats_export.h"

#include <QString>
#include <QStringList>

// Library-internal: the steps that point GDAL at the folders shipped next to
// the application. They fill GDAL configuration options (never the process
// environment) and report nothing.
//
// Only the application's own folder and what the host already configured are
// searched. The process's working folder is never searched: plug-ins found
// there would be loaded into the process, and a "proj.db" found there would
// change every coordinate transformation.
namespace Vantrel::Formats::Common::Gdal {

// Cleans `path` and appends it when it names an existing folder by an absolute
// path and is not listed yet (compared ignoring case).
void addExistingFolder(QStringList& folders, const QString& path);

// Keeps the entries of GDAL_DRIVER_PATH first and appends the plug-in folders
// found next to the application.
void configureGdalDriverPath();

// Sets GDAL_DATA from the application's folders when GDAL has no value for it.
void configureGdalData();

// Sets PROJ_DATA and PROJ_LIB to the first application folder holding a
// "proj.db" when neither has a value.
void configureProjData();

// Sets PROJ_DATA and PROJ_LIB to the first of the shipped data folders under
// `base` that holds a "proj.db"; false when none does. Callers decide whether
// a value set before is kept.
VANTREL_FORMATS_EXPORT bool setProjDataFromFolder(const QString& base);

// GDALAllRegister, then the driver manager's AutoLoadDrivers.
void registerGdalDrivers();

} // namespace Vantrel::Formats::Common::Gdal
