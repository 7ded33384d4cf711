#pragma once

#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Common::Gdal {

// Points GDAL at the plug-in folders next to the application and registers
// every driver (plug-ins included). Run before opening a vector dataset;
// repeating it registers again only when the plug-in folders changed or the
// drivers were dropped. Never fails.
VANTREL_FORMATS_EXPORT void registerGdalVectorDrivers();

} // namespace Vantrel::Formats::Common::Gdal
