#pragma once

#include "vantrel.viewer3d_export.h"

#include <mutex>

namespace Vantrel3D {

// The one process-wide lock around GDAL driver registration, the construction
// of GDAL raster and elevation providers and scene loading's vector dataset
// reads. Exported so that the globe library takes the same lock. Reads through
// an open provider run without it.
VANTREL_VIEWER3D_EXPORT std::mutex& gdalRegistrationMutex();

} // namespace Vantrel3D
