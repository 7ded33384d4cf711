#pragma once

#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Common::Gdal {

// Points GDAL at the plug-in folders next to the application and registers
// every driver (plug-ins included). Run before opening a vector dataset;
// repeating it is harmless. Never fails.
VANTREL_FORMATS_EXPORT void registerGdalVectorDrivers();

} // namespace Vantrel::Formats::Common::Gdal
